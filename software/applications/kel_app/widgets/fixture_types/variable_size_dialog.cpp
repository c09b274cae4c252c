/*
 * Lets the user choose the pixel size of a variable-size fixture type. askCustomSize looks the
 * type up, runs the dialog modally and merges its answers with the type's own size. The dialog
 * builds a box for each dimension that can vary, and an empty optional from customWidth or
 * customHeight tells askCustomSize to use the template's figure instead. askPlacementSize is a
 * thin wrapper for callers that need just the size.
 */
#include "variable_size_dialog.h"
#include "input/clamping_spin_box.h"

#include "show_objects/fixture_library/fixture_library.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr uint8_t kFixedDimension = 255;

} // namespace

VariableSizeDialog::VariableSizeDialog(const VariableSizeInfo &description, QWidget *parent)
    : TranslatableWidget<Tessella::Dialog>(parent)
    , m_description(description)
{
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    const QSize initial = description.defaultSize();
    // A dimension without a feature to set it is fixed: it gets no row, whatever range it names.
    if (description.widthDetails.featureId != kFixedDimension) {
        // The label gets its text in retranslate. Label and box are created together, so both
        // pointers are null when the width is fixed.
        m_widthLabel = new QLabel(this);
        m_width = makeBox(description.widthDetails, initial.width());
        form->addRow(m_widthLabel, m_width);
    }
    if (description.heightDetails.featureId != kFixedDimension) {
        m_heightLabel = new QLabel(this);
        m_height = makeBox(description.heightDetails, initial.height());
        form->addRow(m_heightLabel, m_height);
    }
    layout->addLayout(form);
    m_addToLibrary = new QCheckBox(this);
    layout->addWidget(m_addToLibrary);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(m_buttons);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QSpinBox *VariableSizeDialog::makeBox(const VariableSizeInfo::Details &details, int initial)
{
    auto *box = new ClampingSpinBox(this);
    // A range given upside down still gives a usable box: its own ends, in order.
    box->setRange(std::min<int>(details.minimum, details.maximum), std::max<int>(details.minimum, details.maximum));
    // A step of 0 would leave the arrows without effect, so it is raised to 1.
    box->setSingleStep(std::max<int>(1, details.step));
    // A default size of zero or less counts as not given, and the box then starts at the minimum
    // the type names.
    box->setValue(initial > 0 ? initial : details.minimum);
    return box;
}

void VariableSizeDialog::retranslate()
{
    setWindowTitle(tr("Specify Custom Size"));
    // A fixed dimension has no label, hence the null checks here and below.
    if (m_widthLabel)
        m_widthLabel->setText(tr("Width") + QLatin1Char(':'));
    if (m_heightLabel)
        m_heightLabel->setText(tr("Height") + QLatin1Char(':'));
    m_addToLibrary->setText(tr("Add to library"));
}

std::optional<int> VariableSizeDialog::customWidth() const
{
    return m_width ? std::optional<int>(m_width->value()) : std::nullopt;
}

std::optional<int> VariableSizeDialog::customHeight() const
{
    return m_height ? std::optional<int>(m_height->value()) : std::nullopt;
}

bool VariableSizeDialog::addToLibrary() const
{
    // isHidden reports whether the box itself was hidden, so the answer still holds after the
    // dialog has closed, when isVisible would be false. A box that is ticked but not offered
    // counts as no.
    return !m_addToLibrary->isHidden() && m_addToLibrary->isChecked();
}

void VariableSizeDialog::setAddToLibraryOffered(bool offered)
{
    m_addToLibrary->setHidden(!offered);
}

std::optional<CustomSizeChoice> askCustomSize(const FixtureLibrary &library, const FixtureTypeKey &key,
                                              QWidget *parent, bool offerAddToLibrary)
{
    const FixtureTemplate *fixtureTemplate = library.findTemplate(key);
    const std::optional<VariableSizeInfo> description =
        fixtureTemplate ? fixtureTemplate->layerVariableSize(0) : std::nullopt;
    // An unknown type and a type of fixed size both end here, before a dialog is shown. To the
    // caller this looks the same as a cancel.
    if (!description || !description->isVariable())
        return std::nullopt;
    VariableSizeDialog dialog(*description, parent);
    dialog.setAddToLibraryOffered(offerAddToLibrary);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // A fixed dimension falls back to the template's layer 0. With a fixed height of 16 and a
    // chosen width of 40 the result is 40 x 16.
    const QSize size(dialog.customWidth().value_or(fixtureTemplate->layerHorizontalPixels(0)),
                     dialog.customHeight().value_or(fixtureTemplate->layerVerticalPixels(0)));
    // A template may supply 0 for a dimension, and such a size is refused rather than returned.
    if (!size.isValid() || size.isEmpty())
        return std::nullopt;
    return CustomSizeChoice{size, dialog.addToLibrary()};
}

std::optional<QSize> askPlacementSize(const FixtureTypeKey &key, QWidget *parent)
{
    // With the check box not offered, the choice's library flag is false and can be dropped.
    const std::optional<CustomSizeChoice> choice = askCustomSize(FixtureLibrary::instance(), key, parent, false);
    return choice ? std::optional<QSize>(choice->size) : std::nullopt;
}
