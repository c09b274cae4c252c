/*
 * Shows one tab per group, or a single Global tab, with a table, a status line and buttons for the
 * settings. A settings button does not change the page directly: it runs an archive command, and
 * the change comes back through onThermalSettingsChanged, which updates the state and then the
 * widgets. Edits to the groups arrive through onGroupsChanged, live figures through the manager's
 * refresh signal. The owner must connect the two change slots. m_groups is keyed by group id and
 * the tab bar carries the same id as tab data, so a tab is found by id, not by a remembered index.
 */
#include "thermal_throttling_page.h"

#include "group_temperature_item_delegate.h"
#include "group_temperature_model.h"
#include "thermal_icons.h"
#include "thermal_partners_dialog.h"

#include "archive_commands/archive_command_functions.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/thermal/user_thermal_settings.h"

#include "events/style_events.h"
#include "icon_registry.h"
#include "palette/palette.h"
#include "sections/small_widgets.h"

#include "pylon_core/archive/archive.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableView>
#include <QToolButton>

using namespace ShowObjects;

namespace Thermal {

namespace {

// One request for the whole program, held in a function-local static and so created on first use.
// While it is empty, onLockClicked does nothing.
ThermalThrottlingPage::PasscodeRequest& passcodeRequest()
{
    static ThermalThrottlingPage::PasscodeRequest request;
    return request;
}

UserThermalSettings committedSettings()
{
    const auto settings = Archive::getObject<UserThermalSettings>(SINGLETON_ARRAY_ID, UserThermalSettingsId);
    return settings ? *settings : UserThermalSettings();
}

int statusIcon(int status)
{
    switch (status) {
    case Disabled: return ThermalIcons::kDisabledIndicator;
    case None: return ThermalIcons::kNoneIndicator;
    case Partial: return ThermalIcons::kPartialIndicator;
    case Full: return ThermalIcons::kFullIndicator;
    default: return -1;
    }
}

} // namespace

void ThermalThrottlingPage::setPasscodeRequest(PasscodeRequest request)
{
    passcodeRequest() = std::move(request);
}

ThermalThrottlingPage::ThermalThrottlingPage(ThermalManager* manager, QAbstractItemModel* model, QWidget* parent)
    : TranslatableWidget<QWidget>(parent), m_manager(manager), m_model(model),
      m_userPalette(Tessella::userPalette(this))
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);

    // Page 0 is the strip with tabs and status, page 1 the label for a show without groups.
    // showCurrentGroup selects them by these numbers, so the order of the addWidget calls below
    // matters.
    m_headerStack = new QStackedWidget(this);
    auto* strip = new QWidget(m_headerStack);
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    m_tabBar = new QTabBar(strip);
    m_tabBar->setIconSize(QSize(12, 12));
    m_tabBar->setExpanding(false);
    m_tabBar->setElideMode(Qt::ElideNone);
    m_tabBar->setUsesScrollButtons(true);
    m_statusLabel = new QLabel(strip);
    m_statusLabel->setForegroundRole(QPalette::PlaceholderText);
    stripLayout->addWidget(m_tabBar, 0);
    stripLayout->addWidget(m_statusLabel, 1);
    m_noGroupsLabel = new QLabel(m_headerStack);
    m_headerStack->addWidget(strip);
    m_headerStack->addWidget(m_noGroupsLabel);
    grid->addWidget(m_headerStack, 0, 0, Qt::AlignLeft);

    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::Box);
    frame->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* buttons = new QHBoxLayout(frame);
    buttons->setContentsMargins(4, 4, 4, 4);
    // The Button values are the indices into m_buttons, so their numeric order is also the order
    // on the screen.
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        m_buttons[i] = new QPushButton(frame);
        buttons->addWidget(m_buttons[i], 1);
    }
    m_lockButton = new QToolButton(frame);
    m_lockButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_lockButton->setAutoRaise(true);
    m_lockButton->setIconSize(QSize(24, 24));
    buttons->addWidget(m_lockButton, 1);
    grid->addWidget(frame, 0, 1, Qt::AlignRight);

    m_tableStack = new QStackedWidget(this);
    grid->addWidget(m_tableStack, 1, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(1, 1);

    connect(m_buttons[AllToDefault], &QPushButton::clicked, this, [this] {
        if (m_currentGroup && !m_locked)
            ArchiveCommands::setThermalGroupSettingsToDefaults(uint32_t(*m_currentGroup));
    });
    connect(m_buttons[TurnOn], &QPushButton::clicked, this, [this] { setGroupsEnabled(false, true); });
    connect(m_buttons[TurnOff], &QPushButton::clicked, this, [this] { setGroupsEnabled(false, false); });
    connect(m_buttons[TurnAllOn], &QPushButton::clicked, this, [this] { setGroupsEnabled(true, true); });
    connect(m_buttons[TurnAllOff], &QPushButton::clicked, this, [this] { setGroupsEnabled(true, false); });
    connect(m_buttons[GroupThrottling], &QPushButton::clicked, this, [this] {
        if (!m_locked)
            ArchiveCommands::setThermalMode(UserThermalSettings::GroupThrottling);
    });
    connect(m_buttons[GlobalThrottling], &QPushButton::clicked, this, [this] {
        if (!m_locked)
            ArchiveCommands::setThermalMode(UserThermalSettings::GlobalThrottling);
    });
    connect(m_buttons[ThermalPartners], &QPushButton::clicked, this, &ThermalThrottlingPage::onThermalPartnersClicked);
    connect(m_lockButton, &QToolButton::clicked, this, &ThermalThrottlingPage::onLockClicked);
    connect(m_tabBar, &QTabBar::currentChanged, this, &ThermalThrottlingPage::onCurrentTabChanged);

    // m_locked and m_mode must be set before the three calls that follow, which read them. The
    // lock update runs while no group is current, so the group buttons start disabled until
    // rebuildTabs shows a group.
    const UserThermalSettings settings = committedSettings();
    m_locked = !settings.lockPassword.isEmpty();
    m_mode = settings.mode;
    updateLockState();
    updateModeButtons();
    rebuildTabs(settings);
    connect(m_manager, &ThermalManager::refreshedThrottleCalculations, this,
            &ThermalThrottlingPage::onThrottleCalculationsRefreshed);
}

ThermalThrottlingPage::~ThermalThrottlingPage() = default;

QTableView* ThermalThrottlingPage::currentTable() const
{
    return qobject_cast<QTableView*>(m_tableStack->currentWidget());
}

int ThermalThrottlingPage::tabIndexOfGroup(int group) const
{
    for (int i = 0; i < m_tabBar->count(); ++i)
        if (m_tabBar->tabData(i).toInt() == group)
            return i;
    return -1;
}

void ThermalThrottlingPage::rebuildTabs(const UserThermalSettings& settings)
{
    // Removing the current tab would emit currentChanged, and onCurrentTabChanged would show and
    // build tables for groups that are about to go. With the signal blocked, m_currentGroup is set
    // by hand below.
    const QSignalBlocker blocker(m_tabBar);
    for (auto& [group, state] : m_groups) {
        const int index = tabIndexOfGroup(group);
        if (index >= 0)
            m_tabBar->removeTab(index);
        if (state.table) {
            // removeWidget does not delete the table, and the stack remains its parent, so it is
            // hidden and deleted here.
            m_tableStack->removeWidget(state.table);
            state.table->hide();
            state.table->deleteLater();
        }
    }
    m_groups.clear();
    // Reset so that addGroupTab sees the first new tab as a change and shows it, even if the same
    // group was current before.
    m_currentGroup.reset();
    if (m_mode == UserThermalSettings::GroupThrottling) {
        for (auto groups = Archive::ArrayIterator<Group>(Archive::iterate(GROUP_ARRAY_ID)); groups.next();)
            addGroupTab(settings, int(groups.current()->objectId()), groups.current()->name);
    } else {
        addGroupTab(settings, kGlobalGroup, m_globalName);
    }
    const int current = m_tabBar->currentIndex();
    if (current >= 0)
        m_currentGroup = m_tabBar->tabData(current).toInt();
    showCurrentGroup();
    tabsChanged();
}

// Binary search for the first tab whose text is greater than the name; it needs the tabs to be
// sorted already. For Beta among Alpha, Beta, Delta: middle 1 is equal, so low becomes 2; middle 2
// is greater, so high becomes 2; the result is 2. The comparison is case-sensitive, so alpha sorts
// after Zulu.
int ThermalThrottlingPage::sortedPosition(const QString& name) const
{
    // Equal names go after the tabs already there.
    int low = 0, high = m_tabBar->count();
    while (low < high) {
        const int middle = (low + high) / 2;
        if (m_tabBar->tabText(middle) > name)
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

void ThermalThrottlingPage::addGroupTab(const UserThermalSettings& settings, int group, const QString& name)
{
    if (m_groups.count(group))
        return;
    // The table comes with the first showing of its tab: a show holds many groups and most
    // tabs are never opened, while every table watches the whole fixture model.
    GroupTabState& state = m_groups[group];
    state.enabled = settings.groupEnabled(uint32_t(group));
    const ThermalManager::GroupThrottle throttle = m_manager->groupThrottle(group);
    state.throttleStatus = throttle.status;
    state.reductionPercent = throttle.reductionPercent;

    const int index = m_tabBar->insertTab(sortedPosition(name), name);
    // The id goes on the tab first, because setTabIcon finds the tab by it.
    m_tabBar->setTabData(index, group);
    setTabIcon(group); // tells the layout of the new tab as well

    // The first tab put into an empty bar becomes current inside insertTab, before it has its id,
    // so onCurrentTabChanged reads 0 there; during rebuildTabs the signal is blocked and does not
    // arrive. Reading the current tab again here settles both cases.
    const int current = m_tabBar->currentIndex();
    const std::optional<int> currentGroup =
        current >= 0 ? std::optional<int>(m_tabBar->tabData(current).toInt()) : std::nullopt;
    if (currentGroup != m_currentGroup) {
        m_currentGroup = currentGroup;
        showCurrentGroup();
    }
    updateStatusText(group);
}

QTableView* ThermalThrottlingPage::createTable(int group)
{
    auto* table = new QTableView(m_tableStack);
    table->setEditTriggers(QAbstractItemView::AllEditTriggers);
    table->setFrameShape(QFrame::NoFrame);
    auto* proxy = new GroupTemperatureModel(group, table);
    proxy->setSourceModel(m_model);
    table->setModel(proxy);
    table->setItemDelegate(new GroupTemperatureItemDelegate(table));
    table->setSortingEnabled(true);
    table->sortByColumn(0, Qt::AscendingOrder);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->verticalHeader()->hide();
    m_tableStack->addWidget(table);
    return table;
}

void ThermalThrottlingPage::removeGroupTab(int group)
{
    const auto found = m_groups.find(group);
    if (found == m_groups.end())
        return;
    // The table pointer is saved and the state erased before the tab goes: removeTab can run
    // onCurrentTabChanged and showCurrentGroup, which then work on the remaining groups alone. The
    // old table leaves the stack last, when the next tab's table, if there is one, is already
    // current.
    QPointer<QTableView> table = found->second.table;
    m_groups.erase(found);
    const int index = tabIndexOfGroup(group);
    if (index >= 0) {
        m_tabBar->removeTab(index); // may change the current tab through onCurrentTabChanged
        tabsChanged();
    }
    if (table) {
        m_tableStack->removeWidget(table);
        table->hide();
        table->deleteLater();
    }
}

void ThermalThrottlingPage::renameGroupTab(int group, const QString& name)
{
    const int index = tabIndexOfGroup(group);
    if (index < 0)
        return;
    // The position is worked out while the tab still has its old name, since the search needs
    // sorted tabs. It therefore counts the tab itself: moving index 1 to position 4 of four tabs
    // means 3 once it is lifted out, while a move to the left needs no correction.
    const int position = sortedPosition(name);
    m_tabBar->setTabText(index, name);
    m_tabBar->moveTab(index, index < position ? position - 1 : position);
    tabsChanged();
}

// Brings header, table, status line and buttons in line with m_currentGroup, which callers set
// first. A group's table is made on its first visit and kept in its state, so a later visit finds
// the same one.
void ThermalThrottlingPage::showCurrentGroup()
{
    m_headerStack->setCurrentIndex(m_currentGroup ? 0 : 1);
    const auto found = m_currentGroup ? m_groups.find(*m_currentGroup) : m_groups.end();
    const bool hasTable = found != m_groups.end();
    if (hasTable && !found->second.table)
        found->second.table = createTable(found->first);
    m_tableStack->setVisible(hasTable);
    if (hasTable) {
        m_tableStack->setCurrentWidget(found->second.table);
        updateStatusText(found->first);
    }
    updateGroupButtons();
}

// With no current group the flag counts as off, so Turn On is the one shown, greyed out.
// Visibility follows the group's flag; the enabled state follows the lock and the presence of a
// group.
void ThermalThrottlingPage::updateGroupButtons()
{
    const auto found = m_currentGroup ? m_groups.find(*m_currentGroup) : m_groups.end();
    const bool enabled = found != m_groups.end() && found->second.enabled;
    m_buttons[TurnOn]->setVisible(!enabled);
    m_buttons[TurnOff]->setVisible(enabled);
    const bool usable = m_currentGroup.has_value() && !m_locked;
    for (Button b : {AllToDefault, TurnOn, TurnOff, TurnAllOn, TurnAllOff})
        m_buttons[b]->setEnabled(usable);
}

void ThermalThrottlingPage::updateModeButtons()
{
    const bool groupMode = m_mode == UserThermalSettings::GroupThrottling;
    m_buttons[GroupThrottling]->setVisible(!groupMode);
    m_buttons[GlobalThrottling]->setVisible(groupMode);
    m_buttons[TurnAllOn]->setVisible(groupMode);
    m_buttons[TurnAllOff]->setVisible(groupMode);
}

void ThermalThrottlingPage::updateLockState()
{
    m_lockButton->setIcon(Icons::icon(m_locked ? ThermalIcons::kLocked : ThermalIcons::kUnlocked));
    m_lockButton->setToolTip(m_locked ? tr("Unlock thermal throttling control") : tr("Lock thermal throttling control"));
    // The passcode dialog belongs to the settings dialogs; without it there is no lock.
    m_lockButton->setEnabled(bool(passcodeRequest()));
    // These three depend on the lock alone and stay usable without groups, so that a show in group
    // mode can be switched back. The buttons that also need a current group are left to
    // updateGroupButtons.
    for (Button b : {ThermalPartners, GlobalThrottling, GroupThrottling})
        m_buttons[b]->setEnabled(!m_locked);
    updateGroupButtons();
}

QString ThermalThrottlingPage::throttlePercentText(const GroupTabState& state) const
{
    // Any fraction is cut, not rounded. The colour is written into the text as a span, so a change
    // of palette needs the texts built again, as customEvent does.
    const QString percent = QString::number(int(state.reductionPercent)) + QLatin1Char('%');
    const std::optional<Tessella::UserPalette::ColourRole> role = NotifyLabel::paletteRole(state.throttleStatus);
    if (!role)
        return percent;
    return QStringLiteral("<span style=\"color: %1\">%2</span>").arg(m_userPalette.color(*role).name(), percent);
}

void ThermalThrottlingPage::updateStatusText(int group)
{
    const auto found = m_groups.find(group);
    if (found == m_groups.end())
        return;
    const GroupTabState& state = found->second;
    // Off comes before the status: a group that is switched off shows Off even while the manager
    // reports a reduction for it. The label follows the current group, whereas the tool tip is set
    // on the group's own tab.
    const QString stateText = !state.enabled ? m_offText
        : state.throttleStatus == Disabled   ? m_noStatusText
                                             : throttlePercentText(state);
    const QString full = m_statusPrefix + QLatin1Char(' ') + stateText;
    if (m_currentGroup == group)
        m_statusLabel->setText(full);
    const int index = tabIndexOfGroup(group);
    if (index >= 0)
        m_tabBar->setTabToolTip(index, full);
}

void ThermalThrottlingPage::updateAllStatusTexts()
{
    for (const auto& entry : m_groups)
        updateStatusText(entry.first);
}

void ThermalThrottlingPage::setTabIcon(int group)
{
    const int index = tabIndexOfGroup(group);
    const auto found = m_groups.find(group);
    if (index < 0 || found == m_groups.end())
        return;
    const int icon = statusIcon(found->second.throttleStatus);
    m_tabBar->setTabIcon(index, icon >= 0 ? Icons::icon(icon) : QIcon());
    tabsChanged();
}

void ThermalThrottlingPage::tabsChanged()
{
    // A tab bar that is not shown takes a change without telling the layout it sits in, and
    // anything that asks it for a tab's place (QTabBar::setTabIcon does) lays its tabs out
    // there, so that its first showing finds nothing left to announce: the strip would keep
    // the size it had before, blank where the tabs are. The layout is told here.
    m_tabBar->updateGeometry();
}

void ThermalThrottlingPage::onThrottleCalculationsRefreshed()
{
    // The new figures are stored before the texts are built, because updateStatusText reads them
    // from the state. The icon depends on the status alone, so a step from 46 to 47 percent within
    // one status rewrites the text and leaves the icon.
    for (auto& [group, state] : m_groups) {
        const ThermalManager::GroupThrottle throttle = m_manager->groupThrottle(group);
        const bool statusChanged = throttle.status != state.throttleStatus;
        const bool percentChanged = throttle.reductionPercent != state.reductionPercent;
        state.throttleStatus = throttle.status;
        state.reductionPercent = throttle.reductionPercent;
        if (statusChanged)
            setTabIcon(group);
        if (statusChanged || percentChanged)
            updateStatusText(group);
    }
}

void ThermalThrottlingPage::onCurrentTabChanged(int index)
{
    // Index -1 means the last tab is gone; the group is then empty and showCurrentGroup turns to
    // the label for no groups.
    const std::optional<int> group = index >= 0 ? std::optional<int>(m_tabBar->tabData(index).toInt()) : std::nullopt;
    if (group == m_currentGroup)
        return;
    m_currentGroup = group;
    showCurrentGroup();
}

void ThermalThrottlingPage::onThermalSettingsChanged(const Archive::ObjectChangeSignal& change)
{
    const auto settings = Archive::objectCast<UserThermalSettings>(change.newObject);
    if (!settings)
        return;
    const bool locked = !settings->lockPassword.isEmpty();
    if (locked != m_locked) {
        m_locked = locked;
        updateLockState();
    }
    if (settings->mode != m_mode) {
        m_mode = settings->mode;
        updateModeButtons();
        rebuildTabs(*settings);
        // rebuildTabs has taken the enabled flags from these same settings, so the comparison
        // below would find no difference.
        return;
    }
    for (auto& [group, state] : m_groups) {
        const bool enabled = settings->groupEnabled(uint32_t(group));
        if (enabled == state.enabled)
            continue;
        state.enabled = enabled;
        updateStatusText(group);
        if (m_currentGroup == group)
            updateGroupButtons();
    }
}

void ThermalThrottlingPage::onGroupsChanged(const Archive::ArrayChangeSignal& change)
{
    // In global mode no show group has a tab. Its changes can be dropped, since switching the mode
    // reads the groups afresh in rebuildTabs.
    if (m_mode != UserThermalSettings::GroupThrottling || !change.changes)
        return;
    std::optional<UserThermalSettings> settings;
    for (const auto& [id, entry] : *change.changes) {
        const auto after = Archive::objectCast<Group>(entry.newObject);
        const auto before = Archive::objectCast<Group>(entry.oldObject);
        // Old and new object together tell what happened: new alone is an addition, old alone a
        // removal. With both, just a change of name touches the tabs.
        if (after && !before) {
            if (!settings)
                settings = committedSettings();
            addGroupTab(*settings, int(id), after->name);
        } else if (before && !after) {
            removeGroupTab(int(id));
        } else if (before && after && before->name != after->name) {
            renameGroupTab(int(id), after->name);
        }
    }
}

// The ids are collected into one set and passed in one command, so switching many groups is one
// undo step. The global entry takes the same path with its id cast to unsigned.
void ThermalThrottlingPage::setGroupsEnabled(bool allTabs, bool enabled)
{
    if (m_locked)
        return;
    std::set<uint32_t> groups;
    if (allTabs) {
        for (const auto& entry : m_groups)
            groups.insert(uint32_t(entry.first));
    } else {
        if (!m_currentGroup)
            return;
        groups.insert(uint32_t(*m_currentGroup));
    }
    ArchiveCommands::setThermalGroupEnabled(groups, enabled);
}

void ThermalThrottlingPage::onLockClicked()
{
    if (!passcodeRequest())
        return;
    // The stored passcode decides, not what the page last heard: a locked setting never takes
    // a new passcode without the old one.
    const UserThermalSettings settings = committedSettings();
    const bool wasLocked = !settings.lockPassword.isEmpty();
    const QString message = wasLocked
        ? tr("Thermal throttling settings are locked. Please enter 4-digit passcode to unlock.")
        : tr("Please enter a new 4-digit passcode to lock thermal throttling settings.");
    // The answer may come after the page has been deleted, so the callback holds a guarded pointer
    // and drops the answer in that case. wasLocked is kept from the moment of asking, so a code
    // entered to unlock is not taken as a new passcode.
    QPointer<ThermalThrottlingPage> page(this);
    // Mode 1 asks for the stored code, mode 0 for a new one. In mode 1 the request must compare
    // the entry itself and call back just on a match, because the page does not check it again.
    passcodeRequest()(window(), wasLocked ? 1 : 0, settings.lockPassword, message,
                      [page, wasLocked](const QString& entered) {
                          if (page)
                              page->onPasscodeAccepted(wasLocked, entered);
                      });
}

// An empty passcode clears the lock; the page's own lock state follows when the settings change
// comes back.
void ThermalThrottlingPage::onPasscodeAccepted(bool wasLocked, const QString& entered)
{
    // The passcode is hashed by the command; it never stays here.
    ArchiveCommands::setThermalPasscode(wasLocked ? QString() : entered);
}

void ThermalThrottlingPage::onThermalPartnersClicked()
{
    if (m_locked)
        return;
    auto* dialog = new ThermalPartnersDialog(m_manager, window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->show();
}

void ThermalThrottlingPage::customEvent(QEvent* event)
{
    if (event->type() == Tessella::userPaletteChangeEventType()) {
        m_userPalette = Tessella::userPalette(this);
        updateAllStatusTexts();
    }
    TranslatableWidget<QWidget>::customEvent(event);
}

void ThermalThrottlingPage::retranslate()
{
    m_buttons[AllToDefault]->setText(tr("All to Default"));
    m_buttons[TurnOn]->setText(tr("Turn On"));
    m_buttons[TurnOff]->setText(tr("Turn Off"));
    m_buttons[TurnAllOn]->setText(tr("Turn All Groups On"));
    m_buttons[TurnAllOff]->setText(tr("Turn All Groups Off"));
    m_buttons[GroupThrottling]->setText(tr("Group Throttling"));
    m_buttons[GlobalThrottling]->setText(tr("Global Throttling"));
    m_buttons[ThermalPartners]->setText(tr("Thermal Partners"));
    m_noGroupsLabel->setText(tr("No Groups Configured"));
    m_statusPrefix = tr("Thermal Throttling:");
    m_noStatusText = tr("N/A");
    m_offText = tr("Off");
    m_globalName = tr("Global");
    // Show groups keep their names from the show; the Global tab has a translated one. That tab
    // may have been added before m_globalName was filled, and this rename gives it its text.
    if (m_mode != UserThermalSettings::GroupThrottling)
        renameGroupTab(kGlobalGroup, m_globalName);
    updateAllStatusTexts();
    m_lockButton->setToolTip(m_locked ? tr("Unlock thermal throttling control") : tr("Lock thermal throttling control"));
}

} // namespace Thermal
