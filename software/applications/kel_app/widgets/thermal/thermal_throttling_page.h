#pragma once
// The Thermal Throttling page: one tab per thermal group (a single "Global" tab in global
// mode) with the group's temperature table and status line, buttons that switch throttling
// on and off, reset a group, switch the mode and open the partner list, and a passcode lock
// over all of it. The page changes the show only through undoable commands and follows the
// thermal settings back through their change notifications.
#include "appengine/thermal/state/thermal_manager.h"

#include "palette/user_palette.h"
#include "templates/translatable_widget.h"

#include "pylon_core/archive/change_signals.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>

class QAbstractItemModel;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QTableView;
class QToolButton;
namespace ShowObjects {
class UserThermalSettings;
}

namespace Thermal {

class ThermalThrottlingPage : public TranslatableWidget<QWidget> {
    Q_OBJECT
public:
    // Opens the 4-digit passcode dialog window-modally over `parent`: mode 1 asks for the
    // stored passcode (given in its stored form, matched by the dialog), mode 0 for a new
    // one; `accepted` gets the entered text once the dialog is accepted.
    using PasscodeRequest = std::function<void(QWidget* parent, int mode, const QString& storedPasscode,
                                               const QString& message, std::function<void(const QString&)> accepted)>;
    // The program installs the settings dialogs' passcode dialog here; without one the lock
    // button is disabled.
    static void setPasscodeRequest(PasscodeRequest request);

    ThermalThrottlingPage(ThermalManager* manager, QAbstractItemModel* model, QWidget* parent = nullptr);
    ~ThermalThrottlingPage() override;

    void retranslate() override;

    // Changes the main window forwards.
    void onGroupsChanged(const Archive::ArrayChangeSignal& change);
    void onThermalSettingsChanged(const Archive::ObjectChangeSignal& change);

    // For tests and the main window.
    QTabBar* tabBar() const { return m_tabBar; }
    QLabel* statusLabel() const { return m_statusLabel; }
    QTableView* currentTable() const;
    QPushButton* button(int which) const { return m_buttons[size_t(which)]; }
    QToolButton* lockButton() const { return m_lockButton; }
    std::optional<int> currentGroup() const { return m_currentGroup; }
    int tabIndexOfGroup(int group) const;

    enum Button {
        AllToDefault,
        TurnOn,
        TurnOff,
        TurnAllOn,
        TurnAllOff,
        GroupThrottling,
        GlobalThrottling,
        ThermalPartners,
        ButtonCount
    };

protected:
    void customEvent(QEvent* event) override;

private:
    struct GroupTabState {
        bool enabled = false;
        int throttleStatus = Disabled;
        int8_t reductionPercent = 0;
        QPointer<QTableView> table;
    };

    void onThrottleCalculationsRefreshed();
    void onCurrentTabChanged(int index);
    void onLockClicked();
    void onPasscodeAccepted(bool wasLocked, const QString& entered);
    void onThermalPartnersClicked();
    void setGroupsEnabled(bool allTabs, bool enabled);

    void rebuildTabs(const ShowObjects::UserThermalSettings& settings);
    QTableView* createTable(int group);
    void addGroupTab(const ShowObjects::UserThermalSettings& settings, int group, const QString& name);
    void removeGroupTab(int group);
    void renameGroupTab(int group, const QString& name);
    int sortedPosition(const QString& name) const;
    void showCurrentGroup();
    void updateGroupButtons();
    void updateModeButtons();
    void updateLockState();
    void updateStatusText(int group);
    void updateAllStatusTexts();
    void setTabIcon(int group);
    void tabsChanged();
    QString throttlePercentText(const GroupTabState& state) const;

    ThermalManager* m_manager;
    QAbstractItemModel* m_model;
    bool m_locked = false;
    int m_mode = 0;
    std::optional<int> m_currentGroup;
    std::map<int, GroupTabState> m_groups;
    QString m_statusPrefix, m_noStatusText, m_offText, m_globalName;
    Tessella::UserPalette m_userPalette;

    QStackedWidget* m_headerStack = nullptr;
    QTabBar* m_tabBar = nullptr;
    QLabel* m_statusLabel = nullptr;
    QLabel* m_noGroupsLabel = nullptr;
    std::array<QPushButton*, ButtonCount> m_buttons{};
    QToolButton* m_lockButton = nullptr;
    QStackedWidget* m_tableStack = nullptr;
};

} // namespace Thermal
