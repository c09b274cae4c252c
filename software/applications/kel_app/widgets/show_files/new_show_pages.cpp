/*
 * Provides the wizard pages that collect the settings of a new show: its name and folder, its
 * scale mode, and whether unpatched fixtures run without DMX. The pages share one ShowSettings
 * record, held by pointer, so it must outlive them. Each page writes a choice into the record as
 * soon as it is made; there is no later step that gathers values from the widgets. Widgets are
 * created in the constructors, while most texts are set in retranslate, which can run again when
 * the language changes.
 */
#include "new_show_pages.h"

#include "kel_app/main/services/app_paths.h"
#include "pylon_core/archive/startup/program_constants.h"
#include "show_objects/objects/project/project_properties.h"

#include "fonts/fonts.h"
#include "labels/elided_label.h"
#include "prompt/prompt.h"
#include "settings/versioned_settings.h"
#include "style/style.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegExpValidator>
#include <QToolButton>
#include <QVBoxLayout>

namespace NewShow {

// Written by browse and read by the constructor, so the folder picked for one show is proposed for
// the next.
const QString NameAndPathPage::kLastFolderKey = Pylon::lastNewConfigSettingsKey();

// ------------------------------------------------------------------ name and folder

NameAndPathPage::NameAndPathPage(ShowSettings *record, VersionedSettings *settings, QWidget *wizard)
    : TranslatableWidget<QWizardPage>(wizard)
    , m_record(record)
    , m_settings(settings)
{
    m_group = new QGroupBox(this);
    m_nameLabel = new QLabel(m_group);
    m_name = new QLineEdit(m_group);
    // None of the characters a file name cannot hold on the operator's systems.
    m_name->setValidator(new QRegExpValidator(QRegExp(QStringLiteral("[^/\\\\:*?\"<>|]*")), m_name));
    Tessella::setDisplayCharCount(m_name, 30);
    m_locationLabel = new QLabel(m_group);
    m_pathLabel = new ElidedLabel(m_group);
    m_browse = new QToolButton(m_group);
    m_browse->setText(QStringLiteral("..."));

    auto *nameRow = new QHBoxLayout;
    nameRow->setContentsMargins(0, 0, 0, 0);
    nameRow->setSpacing(4);
    nameRow->addWidget(m_nameLabel);
    nameRow->addWidget(m_name);
    auto *locationRow = new QHBoxLayout;
    locationRow->setContentsMargins(0, 0, 0, 0);
    locationRow->setSpacing(4);
    locationRow->addWidget(m_locationLabel);
    locationRow->addWidget(m_pathLabel, 1);
    locationRow->addStretch();
    locationRow->addWidget(m_browse);
    auto *groupLayout = new QVBoxLayout(m_group);
    groupLayout->setContentsMargins(8, 8, 8, 8);
    groupLayout->setSpacing(8);
    groupLayout->addLayout(nameRow);
    groupLayout->addLayout(locationRow);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(m_group);
    layout->addStretch();

    // The folder last picked comes first; without settings or a stored value, the documents folder
    // is used.
    if (m_settings)
        m_location = m_settings->value(kLastFolderKey).toString();
    if (m_location.isEmpty())
        m_location = AppPaths::documentsFolder();
    // defaultShowName joins folder and name as plain text, so the slash is required: without it
    // "/shows" and "New Show" would be tested as "/showsNew Show".
    if (!m_location.endsWith(QLatin1Char('/')) && !m_location.endsWith(QDir::separator()))
        m_location += QLatin1Char('/');
    // Needs the finished m_location. It must come before updatePath, which takes the placeholder
    // as the name while the field is empty; this way the record holds a usable path before
    // anything is typed.
    m_name->setPlaceholderText(defaultShowName());
    updatePath(effectiveName());

    // Keeps the record's path in step with each keystroke; completeChanged makes the wizard ask
    // isComplete again.
    connect(m_name, &QLineEdit::textChanged, this, [this] {
        updatePath(effectiveName());
        emit completeChanged();
    });
    connect(m_browse, &QToolButton::clicked, this, &NameAndPathPage::browse);
}

// Finds the first free name in the current folder: if "New Show" and "New Show 1" exist there with
// the show suffix, the result is "New Show 2". The base is translated, so the result depends on
// the language.
QString NameAndPathPage::defaultShowName() const
{
    const QString base = tr("New Show");
    QString name = base;
    for (int n = 1; QFileInfo::exists(m_location + name + m_suffix); ++n)
        name = base + QLatin1Char(' ') + QString::number(n);
    return name;
}

// The name the show will get: the typed text, or the greyed placeholder while the field is empty.
QString NameAndPathPage::effectiveName() const
{
    return m_name->text().isEmpty() ? m_name->placeholderText() : m_name->text();
}

// Sets path and label together so that they cannot differ. The record keeps Qt's forward slashes;
// only the label uses the separators of the platform.
void NameAndPathPage::updatePath(const QString &name)
{
    m_record->path = QDir(m_location).absoluteFilePath(name + m_suffix);
    m_pathLabel->setText(QDir::toNativeSeparators(m_record->path));
}

void NameAndPathPage::browse()
{
    const QString folder = Pylon::Prompt::existingDirectory(this, tr("New Show Folder"), m_location);
    // Cancelled: folder, stored setting and path stay as they were.
    if (folder.isEmpty())
        return;
    m_location = folder + QLatin1Char('/');
    // Stored at once, so the choice is remembered even if the wizard is cancelled later.
    if (m_settings)
        m_settings->setValue(kLastFolderKey, m_location);
    updatePath(effectiveName());
}

void NameAndPathPage::retranslate()
{
    m_group->setTitle(tr("Show Name"));
    m_nameLabel->setText(tr("Name") + QLatin1Char(':'));
    m_locationLabel->setText(tr("Location") + QLatin1Char(':'));
    m_browse->setToolTip(tr("Browse"));
    // The placeholder is translated and serves as the file name while the field is empty, so the
    // path must be worked out again after it.
    m_name->setPlaceholderText(defaultShowName());
    updatePath(effectiveName());
}

// An empty field still counts as complete, because the placeholder then supplies the name.
bool NameAndPathPage::isComplete() const
{
    return !effectiveName().isEmpty();
}

// Called by the wizard before it leaves the page; false keeps the user here. A folder at that path
// counts as existing too. Nothing is deleted or written here: a Yes only lets the wizard go on.
bool NameAndPathPage::validatePage()
{
    if (!QFileInfo::exists(m_record->path))
        return true;
    return Pylon::Prompt::question(this, tr("Show exists"),
                                   tr("There is already a show with this name.\nDo you want to overwrite it?"),
                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

// ------------------------------------------------------------------ show mode

namespace {

// The two values that follow from the mode and are replaced together when it changes.
struct ModeDefaults
{
    double pixelPitch;
    uint32_t positionUnits;
};

// FreeScale is the only mode that gives meters, and OneToOne the only one with a pitch of 8.0. The
// default branch serves RealWorld and any unknown value: 5.21 in pixels.
ModeDefaults defaultsOf(int mode)
{
    switch (mode) {
    case ShowObjects::OneToOne: return {8.0, Pixels};
    case ShowObjects::FreeScale: return {5.21, Meters};
    default: return {5.21, Pixels};
    }
}

} // namespace

InterpolationModePage::InterpolationModePage(ShowSettings *record, QWidget *wizard)
    : TranslatableWidget<QWizardPage>(wizard)
    , m_record(record)
{
    m_group = new QGroupBox(this);
    m_modeLabel = new QLabel(m_group);
    m_combo = new QComboBox(m_group);
    // Each item carries its mode as data. The selection below and onModeChanged go by that data,
    // not by position, so the order of the items is free to change.
    addRetranslationEntry(EnumCombo<int>::create(
        m_combo, {ShowObjects::RealWorld, ShowObjects::OneToOne, ShowObjects::FreeScale},
        [](int mode) { return ShowObjects::scaleModeName(mode); }));
    auto *grid = new QGridLayout(m_group);
    grid->addWidget(m_modeLabel, 0, 0);
    grid->addWidget(m_combo, 0, 1);
    grid->setColumnStretch(1, 1);

    auto *descriptions = new QWidget(this);
    auto *descriptionLayout = new QVBoxLayout(descriptions);
    descriptionLayout->setContentsMargins(8, 8, 8, 8);
    descriptionLayout->setSpacing(8);
    m_description = new QLabel(descriptions);
    m_description->setWordWrap(true);
    descriptionLayout->addWidget(m_description);
    // One title and text pair per mode, stored under the mode's value; retranslate fills them.
    for (int mode : {ShowObjects::RealWorld, ShowObjects::OneToOne, ShowObjects::FreeScale}) {
        auto *block = new QVBoxLayout;
        block->setSpacing(0);
        auto *title = new QLabel(descriptions);
        title->setFont(Tessella::makeFont(3, 1));
        auto *text = new QLabel(descriptions);
        text->setWordWrap(true);
        block->addWidget(title);
        block->addWidget(text);
        descriptionLayout->addLayout(block);
        m_modeLabels[mode] = {title, text};
    }

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_group);
    layout->addWidget(descriptions);
    layout->addStretch();
    // Selected before the signal is connected: otherwise onModeChanged would run now and overwrite
    // the record's pixel pitch and units with the defaults of the mode.
    m_combo->setCurrentIndex(m_combo->findData(int(m_record->interpolationMode)));
    connect(m_combo, qOverload<int>(&QComboBox::currentIndexChanged), this, &InterpolationModePage::onModeChanged);
}

// Each change resets pitch and units to the defaults of the new mode, so going to another mode and
// back does not restore earlier values. An index of -1 means nothing is selected and leaves the
// record alone.
void InterpolationModePage::onModeChanged(int index)
{
    if (index < 0)
        return;
    const int mode = m_combo->itemData(index).toInt();
    m_record->interpolationMode = uint8_t(mode);
    const ModeDefaults defaults = defaultsOf(mode);
    m_record->pixelPitch = defaults.pixelPitch;
    m_record->positionUnits = defaults.positionUnits;
}

void InterpolationModePage::retranslate()
{
    m_group->setTitle(tr("Show Mode"));
    m_modeLabel->setText(tr("Mode") + QLatin1Char(':'));
    m_description->setText(tr("Choose the mode for the representation of fixtures in the show."));
    // Indexed by the mode's numeric value below, so the order must follow the values of the enum,
    // not the order in the combo box. A new mode needs its text here, or the index runs past the
    // end.
    const QString texts[] = {
        tr("Mapping is done according to physical size of a fixture, allowing mix of different pixel pitches "
           "without dedicated pre-scaling of the input."),
        tr("Mapping is done according to the pixel size of a fixture, requiring input for each pixel pitch to be "
           "pre-scaled accordingly."),
        tr("Mapping is done according to physical size. However fixtures of a pixel pitch smaller than what is set "
           "are allowed, leading to upscaling for those fixtures. The pixel pitch is calculated from the "
           "user-defined size and resolution of the show area."),
    };
    for (auto &entry : m_modeLabels) {
        entry.second.first->setText(ShowObjects::scaleModeName(entry.first));
        entry.second.second->setText(texts[entry.first]);
    }
    // The wrapped texts may now need another height, so the layout is told to ask for the size
    // again.
    updateGeometry();
}

// ------------------------------------------------------------------ DMX control

DmxControlPage::DmxControlPage(ShowSettings *record, QWidget *wizard)
    : TranslatableWidget<QWizardPage>(wizard)
    , m_record(record)
{
    m_group = new QGroupBox(this);
    m_check = new QCheckBox(m_group);
    // Set before the connection below, so showing the record's value does not write it back.
    // Checked means no DMX: users with DMX, Art-Net or sACN controllers leave it off.
    m_check->setChecked(m_record->unpatchedWithoutDmx);
    m_explanation = new QLabel(m_group);
    m_explanation->setWordWrap(true);
    auto *groupLayout = new QVBoxLayout(m_group);
    groupLayout->addWidget(m_check);
    groupLayout->addWidget(m_explanation);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_group);
    layout->addStretch();
    connect(m_check, &QCheckBox::toggled, this, [this](bool on) { m_record->unpatchedWithoutDmx = on; });
}

// Supplies all the texts of this page; the state of the check box is not touched, so the record
// stays as it is.
void DmxControlPage::retranslate()
{
    m_group->setTitle(tr("DMX Control"));
    m_check->setText(tr("Run non-patched Fixtures without DMX"));
    m_explanation->setText(
        tr("Indicate if the fixtures in your show will also be controlled via DMX, Art-Net or sACN.\n\nIf your setup "
           "does not include any DMX, Art-Net or sACN controllers, please mark the checkbox above to keep all "
           "fixtures in \"T6 only\" mode.\n\nIf your setup does include DMX, Art-Net or sACN controllers in addition "
           "to T6, please do NOT mark the checkbox above so that merged control works as expected and T6 Mix/T6 "
           "Switch channels can be used."));
}

} // namespace NewShow
