/*
 * Builds six cards in three groups and records which one is pressed. The constructor reads the
 * state of the show once and enables each card if both that state and the caller's `available`
 * list allow it. It keeps three flags so that retranslate can explain disabled cards in their
 * tooltips. Icons, texts, cards and both availability arrays are indexed by Action, so a change to
 * that enum must be carried through all of them.
 */
#include "kel_app/widgets/mvr/import_export_dialog.h"

#include "kel_app/main/icons/icon_registry.h"
#include "kel_app/main/show_values.h"

#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/controls/global_control.h"
#include "tessella_style/widgets/card_button.h"

#include <QGroupBox>
#include <QVBoxLayout>

#include <cstring>

namespace {

// Searches the icon ids for a matching file name. Without a match it returns a null icon, so a
// misspelt name shows a card without a picture and no error.
QIcon iconFile(const char *name)
{
    for (int id = 0; id < Icons::kIconCount; ++id)
        if (std::strcmp(Icons::fileName(id), name) == 0)
            return Icons::icon(id);
    return QIcon();
}

// Asks for the array first, so one that does not exist counts as 0.
uint32_t committedCount(uint32_t arrayId)
{
    return Archive::getArray(arrayId) ? Archive::objectCount(arrayId) : 0;
}

} // namespace

std::array<bool, ImportExportDialog::ActionCount> ImportExportDialog::allAvailable()
{
    // One entry per Action. A new action needs its own `true`, as std::array fills missing entries
    // with false.
    return {true, true, true, true, true, true};
}

ImportExportDialog::ImportExportDialog(QWidget *parent, const std::array<bool, ActionCount> &available)
    : TranslatableWidget<Tessella::Dialog>(parent)
{
    static const char *const icons[ActionCount] = {"import_mvr.svg", "export_mvr.svg",
                                                   "import_background_image.svg", "export_mapping_mask.svg",
                                                   "import_control_configuration.svg",
                                                   "export_control_configuration.svg"};
    auto *layout = new QVBoxLayout(this);
    for (int g = 0; g < 3; ++g) {
        m_groups[size_t(g)] = new QGroupBox(this);
        auto *groupLayout = new QVBoxLayout(m_groups[size_t(g)]);
        groupLayout->setContentsMargins(4, 4, 4, 4);
        groupLayout->setSpacing(4);
        layout->addWidget(m_groups[size_t(g)]);
    }
    layout->addStretch();
    for (int a = 0; a < ActionCount; ++a) {
        // Two actions share a group by integer division: 0 and 1 go to group 0, 2 and 3 to group
        // 1, 4 and 5 to group 2.
        auto *card = new Tessella::CardButton(iconFile(icons[a]), m_groups[size_t(a / 2)]);
        m_groups[size_t(a / 2)]->layout()->addWidget(card);
        m_cards[size_t(a)] = card;
        // Pressing (not clicking) chooses: the hub closes at once.
        connect(card, &QAbstractButton::pressed, this, [this, a] {
            // The first press wins: a later one can neither replace the choice nor accept twice.
            if (m_chosen)
                return;
            m_chosen = Action(a);
            accept();
        });
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    using namespace ShowObjects;
    m_oneToOne = ShowValues::currentInterpolationMode() == 1;
    m_hasFixtures = committedCount(FIXTURE_ARRAY_ID) > 0;
    m_hasControls = committedCount(COLOUR_CONTROL_ARRAY_ID) > 0 || committedCount(MOTION_CONTROL_ARRAY_ID) > 0;
    // Without colour or motion controls, a global control with a nonzero start address still
    // counts as something to export.
    if (!m_hasControls) {
        const auto global = Archive::getObject<GlobalControl>(SINGLETON_ARRAY_ID, GlobalControlId);
        m_hasControls = global && global->startAddress != 0;
    }
    // In the order of Action. In a 1:1 show with fixtures, both MVR cards are off while the
    // mapping mask export stays on.
    const std::array<bool, ActionCount> enabled = {!m_oneToOne, !m_oneToOne && m_hasFixtures, true, m_hasFixtures,
                                                  true, m_hasControls};
    for (int a = 0; a < ActionCount; ++a)
        m_cards[size_t(a)]->setEnabled(enabled[size_t(a)] && available[size_t(a)]);
}

void ImportExportDialog::retranslate()
{
    setWindowTitle(tr("Import and Export"));
    m_groups[0]->setTitle(tr("MVR"));
    // The doubled ampersand draws a single one; one alone would mark a shortcut letter.
    m_groups[1]->setTitle(tr("Image && Masks"));
    m_groups[2]->setTitle(tr("Control Configuration"));
    // QT_TR_NOOP just marks the texts for translation; tr looks them up in the loop below, in the
    // language then in use.
    static const char *const texts[ActionCount] = {
        QT_TR_NOOP("Import MVR"),
        QT_TR_NOOP("Export MVR"),
        QT_TR_NOOP("Import Background Image"),
        QT_TR_NOOP("Export Mapping Mask"),
        QT_TR_NOOP("Import Control Configuration"),
        QT_TR_NOOP("Export Control Configuration")};
    for (int a = 0; a < ActionCount; ++a) {
        m_cards[size_t(a)]->setText(tr(texts[a]));
        m_cards[size_t(a)]->setToolTip(QString());
    }
    const QString noFixtures = tr("Add one or more fixtures to the project to allow export.");
    // In a 1:1 show that reason takes precedence on the export card, since adding fixtures would
    // not enable it.
    if (m_oneToOne) {
        m_cards[ImportMvr]->setToolTip(tr("MVR import and export are not available in 1:1 showfiles."));
        m_cards[ExportMvr]->setToolTip(tr("MVR import and export are not available in 1:1 showfiles."));
    } else if (!m_hasFixtures) {
        m_cards[ExportMvr]->setToolTip(noFixtures);
    }
    if (!m_hasFixtures)
        m_cards[ExportMappingMask]->setToolTip(noFixtures);
    if (!m_hasControls)
        m_cards[ExportControlConfiguration]->setToolTip(tr("Add one or more light or motion controls to allow export."));
}
