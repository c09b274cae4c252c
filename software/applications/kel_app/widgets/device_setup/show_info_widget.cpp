/*
 * Shows a row of caption and value pairs drawn from the archive, the association controller and
 * ShowValues. A change of the fixture array runs refresh alone, which covers the counts; pitch,
 * scale mode, canvas size and units need updatePixelPitchText or updateWorkspaceArea to be called.
 * The first of these also runs the other two updates, so it renews every value. The size hints and
 * resizeEvent work as a pair: the hints stay constant whatever the captions do, and resizeEvent
 * compares the width with them to show or hide all captions together.
 */
#include "show_info_widget.h"

#include "kel_app/main/services/preference_types.h"
#include "kel_app/main/services/preferences_manager.h"
#include "kel_app/main/show_values.h"
#include "network_comms/controller/association_controller.h"
#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/archive_transponders.h"
#include "sections/small_widgets.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/project/project_properties.h"

#include <QHBoxLayout>
#include <QLabel>

#include <cmath>

namespace {

constexpr double kMetresPerMm = 0.001;
// Between one figure and the next, beside the layout's spacing.
constexpr int kFigureGap = 8;
constexpr double kInchesPerMm = 0.0393700787;
// Compared with the plain int from ShowValues::currentInterpolationMode, so the numbers must stay
// in step with it.
enum ScaleMode { RealWorld = 0, OneToOne = 1, FreeScale = 2 };

// Six significant digits without trailing zeros: 4.80 becomes "4.8", and from a million upwards
// the text turns to exponent form.
QString general(double value) { return QString::number(value, 'g', 6); }

QString feetAndInches(int pixels, double pitch)
{
    // For 1920 pixels at 2.5 mm this is 4800 mm or about 188.98 inches: floor(188.98 / 12) gives
    // 15 feet, and the remaining 8.98 is cut to 8, so the text is 15'8". Cutting instead of
    // rounding means the inches never read 12.
    const double inches = pixels * pitch * kInchesPerMm;
    return general(std::floor(inches / 12.0)) + QLatin1Char('\'') + general(std::trunc(std::fmod(inches, 12.0)))
        + QLatin1Char('"');
}

ValueDisplayLabel* framedValue(QWidget* parent)
{
    auto* value = new ValueDisplayLabel(parent);
    value->setFramed(true);
    return value;
}

} // namespace

ShowInfoWidget::ShowInfoWidget(QWidget* parent) : TranslatableWidget<QWidget>(parent)
{
    // It may shrink to its values alone (minimumSizeHint).
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(8);
    layout->setContentsMargins(0, 0, 0, 0);

    m_usedFixturesCaption = new QLabel(this);
    m_usedFixtures = framedValue(this);
    m_mappedPixelsCaption = new QLabel(this);
    m_mappedPixels = framedValue(this);
    m_pixelPitchCaption = new QLabel(this);
    m_pixelPitch = framedValue(this);
    m_activePixelsCaption = new QLabel(this);
    const AssociationController* associations = AssociationController::instance();
    // The number of value labels is settled here once. Without a controller, or with one that
    // reports no outputs, there is still one label, and refresh fills just the labels made here.
    const int ports = associations ? int(associations->outputCount()) : 1;
    for (int port = 0; port < std::max(ports, 1); ++port)
        m_activePixels.append(framedValue(this));
    m_workspaceAreaCaption = new QLabel(this);
    m_workspaceArea = framedValue(this);

    // The figures side by side, a little apart; any room past them is left at the end, never
    // between them.
    layout->addWidget(m_usedFixturesCaption);
    layout->addWidget(m_usedFixtures);
    layout->addSpacing(kFigureGap);
    layout->addWidget(m_mappedPixelsCaption);
    layout->addWidget(m_mappedPixels);
    layout->addSpacing(kFigureGap);
    layout->addWidget(m_pixelPitchCaption);
    layout->addWidget(m_pixelPitch);
    layout->addSpacing(kFigureGap);
    layout->addWidget(m_activePixelsCaption);
    for (ValueDisplayLabel* value : m_activePixels)
        layout->addWidget(value);
    layout->addSpacing(kFigureGap);
    layout->addWidget(m_workspaceAreaCaption);
    layout->addWidget(m_workspaceArea);
    layout->addStretch(1);

    // Needs every value label to exist, since it ends by filling all of them.
    updatePixelPitchText();
    m_fixtures = std::make_unique<Archive::ArrayTransponder>(ShowObjects::FIXTURE_ARRAY_ID);
    connect(m_fixtures.get(), &Archive::ArrayTransponder::arrayChanged, this, &ShowInfoWidget::refresh);
}

// Defined here and not in the header, where ArrayTransponder is only declared and unique_ptr could
// not delete it.
ShowInfoWidget::~ShowInfoWidget() = default;

void ShowInfoWidget::retranslate()
{
    m_usedFixturesCaption->setText(tr("Used Fixtures:"));
    m_mappedPixelsCaption->setText(tr("Mapped Pixels:"));
    m_pixelPitchCaption->setText(tr("Pixel Pitch:"));
    m_activePixelsCaption->setText(tr("Active Pixels:"));
    m_workspaceAreaCaption->setText(tr("Workspace Area:"));
    // The tool tips copy the captions, so the captions must have their new text first.
    m_usedFixtures->setToolTip(m_usedFixturesCaption->text());
    m_mappedPixels->setToolTip(m_mappedPixelsCaption->text());
    m_pixelPitch->setToolTip(m_pixelPitchCaption->text());
    for (ValueDisplayLabel* value : m_activePixels)
        value->setToolTip(m_activePixelsCaption->text());
    // The area's tool tip holds translated text of its own, and new caption lengths change both
    // size hints, so the parent layout must ask for them again.
    updateWorkspaceArea();
    updateGeometry();
}

QList<QLabel*> ShowInfoWidget::captions() const
{
    return {m_usedFixturesCaption, m_mappedPixelsCaption, m_pixelPitchCaption, m_activePixelsCaption,
            m_workspaceAreaCaption};
}

int ShowInfoWidget::captionsWidth() const
{
    // Each caption counts with one layout spacing, because the layout drops that gap too when the
    // caption is hidden: five captions bring their own widths plus 5 * 8 = 40 pixels.
    int width = 0;
    for (const QLabel* caption : captions())
        width += caption->sizeHint().width() + layout()->spacing();
    return width;
}

// Both hints are the same whether the captions are shown now or not, so that showing or
// hiding them never moves the bar's other parts.
QSize ShowInfoWidget::sizeHint() const
{
    // The layout leaves hidden captions out, so their width is added back. If the values need 400
    // pixels and the captions 300, the hint is 700 in both states. The first caption speaks for
    // all, as resizeEvent switches them together; isHidden is asked because isVisible would also
    // be false while the parent is not shown.
    QSize hint = QWidget::sizeHint();
    if (m_usedFixturesCaption->isHidden())
        hint.rwidth() += captionsWidth();
    return hint;
}

QSize ShowInfoWidget::minimumSizeHint() const
{
    // The reverse correction: the layout's minimum includes captions that are shown, so they are
    // taken off to let the widget shrink to its values.
    QSize hint = QWidget::minimumSizeHint();
    if (!m_usedFixturesCaption->isHidden())
        hint.rwidth() -= captionsWidth();
    return hint;
}

void ShowInfoWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Measured against a hint that does not depend on the captions' state; otherwise hiding them
    // would lower the limit and bring them straight back.
    const bool room = width() >= sizeHint().width();
    for (QLabel* caption : captions())
        caption->setVisible(room);
}

void ShowInfoWidget::refresh()
{
    // The array is looked up first, so a show without a fixture array reads 0.
    const uint32_t fixtures =
        Archive::getArray(ShowObjects::FIXTURE_ARRAY_ID) ? Archive::objectCount(ShowObjects::FIXTURE_ARRAY_ID) : 0;
    m_usedFixtures->setText(QString::number(fixtures));
    m_mappedPixels->setText(QString::number(ShowObjects::totalPixelCount().load()));
    const AssociationController* associations = AssociationController::instance();
    for (int port = 0; port < m_activePixels.size(); ++port) {
        const uint64_t pixels = associations ? associations->outputPixelCount(uint64_t(port)) : 0;
        // Ports count from 0 but are shown from 1: with two outputs, port 0 at 1200 pixels reads
        // "1: 1200"; a single output reads "1200".
        m_activePixels[port]->setText(m_activePixels.size() >= 2
                                          ? QStringLiteral("%1: %2").arg(port + 1).arg(pixels)
                                          : QString::number(pixels));
    }
}

void ShowInfoWidget::updatePixelPitchText()
{
    const int mode = ShowValues::currentInterpolationMode();
    // These two modes show their name; any other value shows the pitch with two decimals, so 2.5
    // reads "2.50mm".
    if (mode == OneToOne || mode == FreeScale)
        m_pixelPitch->setText(ShowObjects::scaleModeName(mode));
    else
        m_pixelPitch->setText(QStringLiteral("%1mm").arg(ShowValues::currentPixelPitch(), 0, 'f', 2));
    updateWorkspaceArea();
    refresh();
}

void ShowInfoWidget::updateWorkspaceArea()
{
    const QSize size = ShowValues::currentCanvasSize();
    // A negative canvas side counts as 0, so no negative size reaches the texts.
    const int width = std::max(size.width(), 0);
    const int height = std::max(size.height(), 0);
    const double pitch = ShowValues::currentPixelPitch();
    const QString pixels = QStringLiteral("%1 x %2px").arg(width).arg(height);
    const QString metres = general(width * pitch * kMetresPerMm) + QStringLiteral(" x ")
        + general(height * pitch * kMetresPerMm) + QLatin1Char('m');
    const QString imperial = feetAndInches(width, pitch) + QStringLiteral(" x ") + feetAndInches(height, pitch);

    const int mode = ShowValues::currentInterpolationMode();
    // One-to-one gives pixels only, free scale adds metres and feet, and real world adds the pitch
    // as well. A mode outside the three leaves the tool tip empty.
    QString toolTip;
    if (mode == OneToOne)
        toolTip = QStringLiteral("Workspace Area:\n") + pixels;
    else if (mode == FreeScale)
        toolTip = QStringLiteral("Workspace Area:\n") + pixels + QLatin1Char('\n') + metres + QLatin1Char('\n') + imperial;
    else if (mode == RealWorld)
        toolTip = QStringLiteral("Workspace Area:\n") + pixels + QLatin1Char('\n') + metres + QLatin1Char('\n') + imperial
            + QLatin1Char('\n') + tr("Pixel Pitch: %1mm").arg(pitch, 0, 'f', 2);
    m_workspaceArea->setToolTip(toolTip);

    const PreferencesManager* preferences = PreferencesManager::instance();
    // Without a preferences manager the unit is Millimeters, which falls to the last branch and
    // shows metres, as does every unit other than Pixels, Inches and Feet.
    const unsigned units = preferences ? preferences->value(PreferencesManager::PlanPositionUnits).toUInt() : Millimeters;
    if (units == Pixels)
        m_workspaceArea->setText(pixels);
    else if (units == Inches || units == Feet)
        m_workspaceArea->setText(imperial);
    else
        m_workspaceArea->setText(metres);
}
