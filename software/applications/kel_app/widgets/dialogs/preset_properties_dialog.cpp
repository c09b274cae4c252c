/*
 * Lays out the form for a preset's name, fade time and content, and hands the edited values back
 * through getters; nothing here stores a preset. The constructor builds the widgets without texts,
 * fills them from the input and sets the OK button, while retranslate() supplies the texts. Bit i
 * of the content mask belongs to m_parts[i], and the constructor, contentMask() and the part
 * labels all rely on that order. The input is kept as a constant member because the device label
 * is composed from it again on each retranslation.
 */
#include "preset_properties_dialog.h"
#include "input/clamping_spin_box.h"

#include "style/style.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Equals 1 << 3, the bit of m_parts[3], whose label carries the device note.
constexpr int kDeviceSettingsBit = 8;

// Constructing the grid with the box installs it there, so callers may ignore the returned
// pointer. Column 1 takes the spare width and the label keeps its natural size.
QGridLayout *labelledRow(QGroupBox *box, QLabel *label, QWidget *editor)
{
    auto *grid = new QGridLayout(box);
    grid->addWidget(label, 0, 0);
    grid->addWidget(editor, 0, 1);
    grid->setColumnStretch(0, 0);
    grid->setColumnStretch(1, 1);
    return grid;
}

} // namespace

PresetPropertiesDialog::PresetPropertiesDialog(const PresetPropertiesInput &input, QWidget *parent)
    : TranslatableWidget<Tessella::Dialog>(parent)
    , m_input(input)
{
    auto *layout = new QVBoxLayout(this);

    m_namingBox = new QGroupBox(this);
    m_nameLabel = new QLabel(m_namingBox);
    m_name = new QLineEdit(m_namingBox);
    Tessella::setDisplayCharCount(m_name, 30);
    labelledRow(m_namingBox, m_nameLabel, m_name);
    layout->addWidget(m_namingBox);

    m_timingBox = new QGroupBox(this);
    m_fadeLabel = new QLabel(m_timingBox);
    m_fade = new ClampingSpinBox(m_timingBox);
    m_fade->setRange(0, kMaxFadeSeconds);
    labelledRow(m_timingBox, m_fadeLabel, m_fade);
    layout->addWidget(m_timingBox);

    m_maskBox = new QGroupBox(this);
    auto *mask = new QVBoxLayout(m_maskBox);
    for (int i = 0; i < kPartCount; ++i) {
        m_parts[size_t(i)] = new QCheckBox(m_maskBox);
        mask->addWidget(m_parts[size_t(i)]);
    }
    layout->addWidget(m_maskBox);
    layout->addStretch();

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(m_buttons);

    // evaluateOk() uses m_buttons, so this connection and setText() have to come after the button
    // box is created. Setting an empty name on a new field emits no textChanged, hence the direct
    // call at the end.
    connect(m_name, &QLineEdit::textChanged, this, &PresetPropertiesDialog::evaluateOk);
    m_name->setText(input.name);
    m_fade->setValue(input.fadeTimeSeconds);
    for (int i = 0; i < kPartCount; ++i) {
        // Boxes can be toggled only while recording, and then only if the part is already in the
        // mask or unlocked. With contentMask 5 and unlockedMask 2, parts 0, 1 and 2 are enabled
        // and part 3 stays off and disabled.
        const int bit = 1 << i;
        m_parts[size_t(i)]->setChecked(input.contentMask & bit);
        m_parts[size_t(i)]->setEnabled(input.existingPreset == 0
                                       && ((input.contentMask & bit) || (input.unlockedMask & bit)));
    }
    // A preset needs a name: an empty slot opens with OK off until one is typed.
    evaluateOk();
}

QString PresetPropertiesDialog::presetName() const
{
    return m_name->text();
}

int PresetPropertiesDialog::fadeTime() const
{
    return m_fade->value();
}

// Rebuilds the mask from the checked boxes, disabled ones included, so a stored preset gives its
// parts back unchanged. Boxes 0 and 3 checked give 1 | 8 = 9.
int PresetPropertiesDialog::contentMask() const
{
    int mask = 0;
    for (int i = 0; i < kPartCount; ++i)
        if (m_parts[size_t(i)]->isChecked())
            mask |= 1 << i;
    return mask;
}

// A name made of blanks counts as empty here, although presetName() returns the text as typed.
void PresetPropertiesDialog::evaluateOk()
{
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(!m_name->text().trimmed().isEmpty());
}

// An empty result tells retranslate() to leave out the brackets; that happens for a stored preset
// without device settings.
QString PresetPropertiesDialog::deviceNote() const
{
    if (m_input.existingPreset != 0) {
        if (!(m_input.contentMask & kDeviceSettingsBit))
            return QString();
        return tr("%n device(s)", nullptr, m_input.deviceCount);
    }
    // -1 stands for "no selection", so it has to be caught before the number is put into a text.
    if (m_input.deviceCount == -1)
        return tr("All devices selected");
    return tr("%n device(s) selected", nullptr, m_input.deviceCount);
}

void PresetPropertiesDialog::retranslate()
{
    setWindowTitle(tr("Preset Properties"));
    m_namingBox->setTitle(tr("Naming"));
    m_nameLabel->setText(tr("Preset Name:"));
    m_timingBox->setTitle(tr("Timing"));
    m_fadeLabel->setText(tr("Fade Time:"));
    m_fade->setSuffix(tr("s"));
    // A spin box shows this text in place of its minimum, which is 0 here, so a fade of 0 reads
    // "Snap".
    m_fade->setSpecialValueText(tr("Snap"));
    m_maskBox->setTitle(tr("Mask"));
    m_parts[0]->setText(tr("Global Screen Settings"));
    m_parts[0]->setToolTip(tr("Brightness, Gamma and Colour Temperature"));
    m_parts[1]->setText(tr("Video Input Configuration"));
    m_parts[1]->setToolTip(tr("Video Input, Genlock, Image, Video Viewport, Video Scaling and Video Offset"));
    m_parts[2]->setText(tr("Setup Fixtures"));
    m_parts[2]->setToolTip(tr("Fixture and Group Positioning"));
    const QString note = deviceNote();
    m_parts[3]->setText(note.isEmpty() ? tr("Device Settings")
                                       : tr("Device Settings") + QStringLiteral(" (") + note + QLatin1Char(')'));
}
