/*
 * Builds a wizard page from three choice widgets and writes what the user picks straight into a
 * preferences object handed in by the caller. The mapping widget pairs six radio buttons with an
 * example picture, the scaling widget has three radio buttons, and the pitch widget a combo box
 * filled from the fixture library. Each child reports a change by its own signal, which a lambda
 * of the page stores in one field. The page loads the stored values first and connects afterwards,
 * so opening it alters no preference. The children get their texts in retranslate(), not in their
 * constructors.
 */
#include "kel_app/widgets/mvr/mvr_scale_and_mapping_page.h"

#include "kel_app/main/show_values.h"

#include "pylon_widgets/sections/group_section_box.h"
#include "pylon_widgets/sections/pixmap_widget.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/fixture_library/fixture_template.h"
#include "show_objects/objects/project/project_properties.h"
#include "tessella_style/events/style_events.h"
#include "tessella_style/fonts/fonts.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <set>

// The pictures live in this static library: their resource is registered explicitly.
static void initPictures()
{
    // The macro declares a function at the place where it is used, so it has to stay outside any
    // namespace; keep this helper at global scope.
    Q_INIT_RESOURCE(mvr_images);
}

namespace {

// Indexed by mapping mode, so the order must match the button ids 0 to 5: mode 2, for example,
// shows the back view.
const char *const kPictures[6] = {
    "tessella:/images/mvr_projection_mode_front.png", "tessella:/images/mvr_projection_mode_left.png",
    "tessella:/images/mvr_projection_mode_back.png",  "tessella:/images/mvr_projection_mode_right.png",
    "tessella:/images/mvr_projection_mode_top.png",   "tessella:/images/mvr_projection_mode_bottom.png",
};

} // namespace

MvrMappingModeWidget::MvrMappingModeWidget(bool importForm, QWidget *parent)
    : TranslatableWidget<QWidget>(parent), m_importForm(importForm)
{
    // Has to run before updatePicture() at the end of this constructor, or the first picture would
    // not be found.
    initPictures();
    auto *left = new QFrame(this);
    auto *choices = new QVBoxLayout(left);
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    for (int mode = 0; mode < 6; ++mode) {
        m_buttons[size_t(mode)] = new QRadioButton(left);
        m_buttons[size_t(mode)]->setFont(Tessella::font(3));
        m_buttons[size_t(mode)]->setAutoFillBackground(true);
        m_descriptions[size_t(mode)] = new QLabel(left);
        // The mode doubles as the button's id, which lets checkedId() and idPressed deliver a
        // mapping mode with no lookup.
        m_group->addButton(m_buttons[size_t(mode)], mode);
        choices->addWidget(m_buttons[size_t(mode)]);
        choices->addWidget(m_descriptions[size_t(mode)]);
    }
    choices->addStretch();
    // Gives the group a checked button from the start, so mappingMode() does not return -1. The
    // signals are connected later, so nobody is told.
    m_buttons[0]->setChecked(true);

    auto *right = new QFrame(this);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    m_example = new GroupSectionBox(right);
    auto *content = new QWidget(m_example);
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(4);
    m_picture = new PixmapWidget(content);
    m_picture->setMinimumWidth(250);
    m_picture->setMaximumWidth(750);
    contentLayout->addWidget(m_picture, 1, Qt::AlignHCenter);
    m_note = new QLabel(content);
    m_note->setWordWrap(true);
    m_note->setAlignment(Qt::AlignCenter);
    m_note->setEnabled(false);
    m_note->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_note->setFont(Tessella::makeFont(2, 3));
    contentLayout->addWidget(m_note);
    m_example->setWidget(content);
    rightLayout->addWidget(m_example);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(left);
    layout->addWidget(right);
    // The pressed signal arrives before the button turns checked, and setMappingMode() relies on
    // that: with a clicked signal the button would already be checked, and the early return there
    // would swallow the change.
    connect(m_group, &QButtonGroup::idPressed, this, &MvrMappingModeWidget::setMappingMode);
    updatePicture();
}

int MvrMappingModeWidget::mappingMode() const
{
    return m_group->checkedId();
}

void MvrMappingModeWidget::setMappingMode(int mode)
{
    // The range test must come first because the mode is used as an array index. Choosing the mode
    // that is already checked ends here too, without a signal.
    if (mode < 0 || mode > 5 || m_buttons[size_t(mode)]->isChecked())
        return;
    {
        // Silences only the button group while the check mark moves; mappingModeChanged belongs to
        // this widget and is still emitted below.
        const QSignalBlocker blocker(m_group);
        m_buttons[size_t(mode)]->setChecked(true);
    }
    // Done before the signal, so a listener that calls picture() already gets the new one.
    updatePicture();
    emit mappingModeChanged(mode);
}

void MvrMappingModeWidget::updatePicture()
{
    // checkedId() is -1 when no button is checked; the first picture stands in then.
    const int checked = m_group->checkedId();
    m_pictureSource = QPixmap(QString::fromLatin1(kPictures[checked >= 0 && checked < 6 ? checked : 0]));
    m_picture->setPixmap(m_pictureSource);
}

bool MvrMappingModeWidget::event(QEvent *event)
{
    if (event->type() == Tessella::ThemeChangeEvent::eventType())
        updatePicture(); // the picture follows the theme
    return TranslatableWidget<QWidget>::event(event);
}

void MvrMappingModeWidget::retranslate()
{
    m_example->setTitle(tr("Example Scene To Show Projection Modes"));
    m_note->setText(tr("Fixtures shown for illustration purposes only"));
    for (int mode = 0; mode < 6; ++mode) {
        // The loop covers the same ids as the constructor. Names are shared by both wizards, while
        // the description below depends on whether this is the import form.
        m_buttons[size_t(mode)]->setText(ShowObjects::mvrMappingModeName(mode) + QLatin1Char(':'));
        m_descriptions[size_t(mode)]->setText(m_importForm ? ShowObjects::mvrImportMappingText(mode)
                                                           : ShowObjects::mvrExportMappingText(mode));
    }
}

MvrScalingModeWidget::MvrScalingModeWidget(QWidget *parent) : TranslatableWidget<QWidget>(parent)
{
    m_box = new GroupSectionBox(this);
    m_box->setFramed(false);
    m_box->setHeaderAutoFillBackground(true);
    auto *content = new QWidget(m_box);
    auto *layout = new QVBoxLayout(content);
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    for (int mode = 0; mode < 3; ++mode) {
        m_buttons[size_t(mode)] = new QRadioButton(content);
        m_group->addButton(m_buttons[size_t(mode)], mode);
        layout->addWidget(m_buttons[size_t(mode)]);
    }
    layout->addStretch();
    m_box->setWidget(content);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_box);
    // The signal is forwarded as it comes, so pressing the button that is already checked reports
    // its mode again. At that moment a newly pressed button is not checked yet, so listeners must
    // use the argument.
    connect(m_group, &QButtonGroup::idPressed, this, &MvrScalingModeWidget::scalingModeChanged);
}

void MvrScalingModeWidget::setScalingMode(int mode)
{
    // A mode outside 0 to 2 leaves the current choice alone. setChecked() does not raise
    // idPressed, so a call from code emits no scalingModeChanged.
    if (mode >= 0 && mode < 3)
        m_buttons[size_t(mode)]->setChecked(true);
}

void MvrScalingModeWidget::retranslate()
{
    m_box->setTitle(tr("Fixture Mapping:"));
    for (int mode = 0; mode < 3; ++mode)
        m_buttons[size_t(mode)]->setText(ShowObjects::mvrScaleModeName(mode));
}

MvrPixelPitchReferenceWidget::MvrPixelPitchReferenceWidget(QWidget *parent) : TranslatableWidget<QWidget>(parent)
{
    m_box = new GroupSectionBox(this);
    m_box->setFramed(false);
    m_box->setHeaderAutoFillBackground(true);
    auto *content = new QWidget(m_box);
    auto *layout = new QVBoxLayout(content);
    auto *row = new QHBoxLayout;
    m_label = new QLabel(content);
    m_pitches = new QComboBox(content);
    row->addWidget(m_label);
    row->addWidget(m_pitches, 0, Qt::AlignRight);
    layout->addLayout(row);
    m_explanation = new QLabel(content);
    m_explanation->setWordWrap(true);
    layout->addWidget(m_explanation);
    m_box->setWidget(content);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_box);

    // The set sorts the pitches and drops duplicates: templates with 10, 3.9 and 10 give the two
    // entries 3.9 and 10.
    std::set<double> pitches;
    for (const auto &[key, t] : FixtureLibrary::instance().templates()) {
        const uint16_t shape = t.layerShape(0);
        // Only the shape of the first layer, index 0, decides here; the further layers are not
        // looked at.
        if (t.getCategory() == 1 || t.fromShow || shape == 1 || shape == 2 || shape == 3)
            continue;
        pitches.insert(t.minimumPixelPitch());
    }
    // The pitch itself is kept as item data; the empty text is filled in by retranslate().
    for (double pitch : pitches)
        m_pitches->addItem(QString(), pitch);
    // A combo box selects the first item added to it, so the selection is taken back to none,
    // before the connection below could report it.
    m_pitches->setCurrentIndex(-1);
    connect(m_pitches, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] {
        bool ok = false;
        // With no selection the data is invalid and the conversion fails, so listeners receive 0.0
        // for "no reference".
        const double pitch = m_pitches->currentData().toDouble(&ok);
        emit pixelPitchReferenceChanged(ok ? pitch : 0.0);
    });
}

void MvrPixelPitchReferenceWidget::setPixelPitch(double pitch)
{
    // findData() returns -1 for a pitch that is not in the list, which clears the selection. If
    // one was set before, that is reported as 0.0 unless signals are blocked.
    m_pitches->setCurrentIndex(m_pitches->findData(pitch));
}

void MvrPixelPitchReferenceWidget::retranslate()
{
    m_box->setTitle(tr("Pixel Pitch Reference:"));
    m_label->setText(tr("Pixel Pitch:"));
    // Rebuilt from the item data, so it can run again after each language change. A pitch of 3.9
    // reads "3.90mm"; pitches that differ only beyond the second decimal look alike.
    for (int i = 0; i < m_pitches->count(); ++i)
        m_pitches->setItemText(i, tr("%1mm").arg(m_pitches->itemData(i).toDouble(), 0, 'f', 2, QLatin1Char(' ')));
    m_explanation->setText(
        tr("If you are working in a 1:1 show file, please select the pixel pitch to use as reference for converting "
           "the MVR coordinates into pixel coordinates.\nFixtures with a pixel pitch smaller than the selected one "
           "will potentially overlap on the map.\nFixtures with a pixel pitch larger than the selected one will "
           "potentially show gaps between them on the map."));
}

// The page keeps the pointer without owning it and reads through it at once, so workingCopy must
// not be null and must outlive the page.
MvrScaleAndMappingPage::MvrScaleAndMappingPage(ShowObjects::MvrPreferences *workingCopy, bool importForm,
                                               QWidget *parent)
    : TranslatableWidget<QWizardPage>(parent), m_preferences(workingCopy), m_importForm(importForm)
{
    m_mapping = new MvrMappingModeWidget(importForm, this);
    m_scaling = new MvrScalingModeWidget(this);
    m_pitch = new MvrPixelPitchReferenceWidget(this);
    // Built for one-to-one shows only, and never shown.
    m_pitch->setEnabled(ShowValues::currentInterpolationMode() == 1);
    // An explicit hide() persists when the parent is shown, so the widget stays invisible inside
    // the side frame.
    m_pitch->hide();

    auto *side = new QFrame(this);
    side->setFrameShape(QFrame::Box);
    side->setFrameShadow(QFrame::Plain);
    auto *sideLayout = new QVBoxLayout(side);
    sideLayout->addWidget(m_scaling);
    sideLayout->addWidget(m_pitch);
    sideLayout->addStretch();
    auto *columns = new QHBoxLayout;
    columns->addWidget(m_mapping, 8);
    columns->addWidget(side, 1);
    m_placeNote = new QLabel(this);
    m_placeNote->setWordWrap(true);
    // Plain text keeps characters such as "<" in the note from being read as markup.
    m_placeNote->setTextFormat(Qt::PlainText);
    m_placeNote->hide();
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(columns, 1);
    layout->addWidget(m_placeNote);

    {
        // A stored value that matches no choice stays in the preferences until the user picks
        // another: a pitch of 7.5 missing from the list leaves the box empty, yet 7.5 is not
        // overwritten.
        const QSignalBlocker a(m_mapping), b(m_scaling), c(m_pitch);
        m_mapping->setMappingMode(m_preferences->mappingMode);
        m_scaling->setScalingMode(m_preferences->scalingMode);
        m_pitch->setPixelPitch(m_preferences->pixelPitchReference);
    }
    // An export offers the mapping mode only; with the side frame hidden, the mapping widget gets
    // the whole row.
    if (!importForm) {
        m_scaling->hide();
        side->hide();
    }
    // The modes are button ids, 0 to 5 here and 0 to 2 for the scaling below, so narrowing to
    // uint8_t loses nothing.
    connect(m_mapping, &MvrMappingModeWidget::mappingModeChanged, this,
            [this](int mode) { m_preferences->mappingMode = uint8_t(mode); });
    connect(m_scaling, &MvrScalingModeWidget::scalingModeChanged, this,
            [this](int mode) { m_preferences->scalingMode = uint8_t(mode); });
    connect(m_pitch, &MvrPixelPitchReferenceWidget::pixelPitchReferenceChanged, this,
            [this](double pitch) { m_preferences->pixelPitchReference = pitch; });
}

void MvrScaleAndMappingPage::setPlaceNote(const QString &text)
{
    m_placeNote->setText(text);
    // On the export form the note stays hidden even when it has text; on the import form an empty
    // text hides it again.
    m_placeNote->setVisible(m_importForm && !text.isEmpty());
}
