// The side panels of the Setup and Live pages: the Live page's splitter, the Setup page's
// side-panel stack that follows the View and the selection, the status-bar toggle that
// hides it, and one common width for every page's side panels.

#include "kel_app/main/main_window.h"

#include "kel_app/widgets/devices/device_properties_widget.h"
#include "kel_app/widgets/fixtures/fixture_dispenser.h"
#include "kel_app/widgets/fixtures/fixture_properties_widget.h"
#include "colour_targets_page.h"
#include "kel_app/widgets/remote_control/remote_controls_page.h"
#include "kel_selection_manager.h"

#include "containers/semi_scroll_area.h"
#include "containers/shrink_wrapped_stacked_widget.h"
#include "layout/layout_helpers.h"
#include "sections/styled_line.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLayout>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace {

constexpr int kMinimumSidePanelWidth = 290;

// Runs its task the first time the watched widget is shown, then goes.
class FirstShowWatcher : public QObject
{
public:
    FirstShowWatcher(QWidget *watched, std::function<void()> task) : QObject(watched), m_task(std::move(task))
    {
        watched->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            watched->removeEventFilter(this);
            deleteLater();
            m_task();
        }
        return false;
    }

private:
    std::function<void()> m_task;
};

int firstPaneMinimumWidth(const QSplitter *splitter)
{
    return splitter && splitter->count() > 0 ? Pylon::smartMinimumSize(splitter->widget(0)).width() : 0;
}

} // namespace

// The Live page: the side stack (the video input settings, or what the Live view shows) over
// the global screen settings' holder on the left; the plan over the presets bar on the right.
void MainWindow::buildLivePageLayout(QWidget *livePage, QWidget *liveView)
{
    auto *splitter = new QSplitter(Qt::Horizontal, livePage);
    splitter->setObjectName(QStringLiteral("liveSplitter"));

    auto *scroll = new SemiScrollArea(Qt::Vertical, splitter);
    scroll->setObjectName(QStringLiteral("liveSidePanelColumn"));
    scroll->setFrameStyle(QFrame::NoFrame);
    scroll->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    auto *column = new QWidget;
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    auto *sideStack = new ShrinkWrappedStackedWidget(column);
    sideStack->setObjectName(QStringLiteral("liveSideStack"));
    m_liveSideStack = sideStack;
    columnLayout->addWidget(sideStack, 1);
    auto *line = new StyledLine(Qt::Horizontal, column);
    line->setLineWidth(4);
    columnLayout->addWidget(line, 0);
    auto *holder = new QFrame(column);
    holder->setObjectName(QStringLiteral("panelSettingsHolder"));
    auto *holderLayout = new QHBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->addWidget(holder, 0);
    scroll->setWidget(column);
    splitter->addWidget(scroll);

    auto *planColumn = new QSplitter(Qt::Vertical, splitter);
    planColumn->setObjectName(QStringLiteral("livePlanColumn"));
    planColumn->setHandleWidth(0);
    liveView->setParent(planColumn);
    planColumn->addWidget(liveView);
    splitter->addWidget(planColumn);
    splitter->setStretchFactor(1, 1);
    splitter->setCollapsible(1, false);
    livePage->layout()->addWidget(splitter);
}

// The Live page's side stack shows the page of the View; a View with no page of its own
// shows none.
void MainWindow::showLiveSidePage(View view)
{
    if (!m_liveSideStack)
        return;
    QWidget *wanted = nullptr;
    if (view == VideoInput)
        wanted = m_videoInputPanel;
    else if (view == Live) {
        for (int i = 0; i < m_liveSideStack->count() && !wanted; ++i) {
            if (m_liveSideStack->widget(i) != m_videoInputPanel)
                wanted = m_liveSideStack->widget(i);
        }
    }
    if (wanted && m_liveSideStack->indexOf(wanted) >= 0)
        m_liveSideStack->setCurrentWidget(wanted);
    m_liveSideStack->setVisible(wanted != nullptr);
}

void MainWindow::updateSidePanel(View view)
{
    if (!m_sidePanelStack)
        return;
    QWidget *wanted = nullptr;
    if (!m_sidePanelHidden) {
        switch (view) {
        case Setup: {
            const KELSelectionManager *manager = KELSelectionManager::instance();
            switch (manager ? manager->kind() : KELSelectionManager::NoKind) {
            case KELSelectionManager::DeviceKind:
                wanted = m_sidePanelStack->findChild<DevicePropertiesWidget *>();
                break;
            case KELSelectionManager::FixtureKind:
            case KELSelectionManager::GroupKind:
            case KELSelectionManager::LayerKind:
            case KELSelectionManager::FixtureAndLayerKind:
                wanted = m_sidePanelStack->findChild<FixturePropertiesWidget *>();
                break;
            default:
                break;
            }
            break;
        }
        case CalibTweaker:
        case EdgeCompensation:
            wanted = calibrationSidePanel(view);
            break;
        default:
            break;
        }
    }
    const QWidget *shown = m_sidePanelStack->isHidden() ? nullptr : m_sidePanelStack->currentWidget();
    if (wanted == shown)
        return;
    if (wanted) {
        m_sidePanelStack->setCurrentWidget(wanted);
        m_sidePanelStack->show();
    } else {
        m_sidePanelStack->hide();
    }
}

// The library places fixtures: it belongs to the Setup view alone.
void MainWindow::showSetupPanelsFor(View view)
{
    if (QWidget *setup = page(SetupPage)) {
        if (auto *dispenser = setup->findChild<FixtureDispenser *>())
            dispenser->setVisible(view == Setup);
    }
    if (view == Setup || view == CalibTweaker || view == EdgeCompensation)
        updateSidePanel(view);
}

void MainWindow::onSidePanelToggled(bool hidden)
{
    m_sidePanelHidden = hidden;
    updateSidePanel(m_view);
}

void MainWindow::equalizeSidePanelsOnFirstShow()
{
    if (m_pageStack)
        new FirstShowWatcher(m_pageStack, [this] { equalizeSidePanels(); });
}

// One width for the side panels of every page, at least 290 px; later resizes of one
// splitter leave the others alone.
void MainWindow::equalizeSidePanels()
{
    QWidget *setup = page(SetupPage);
    QWidget *live = page(LivePage);
    auto *setupSplitter = setup ? setup->findChild<QSplitter *>(QStringLiteral("setupSplitter")) : nullptr;
    auto *liveSplitter = live ? live->findChild<QSplitter *>(QStringLiteral("liveSplitter")) : nullptr;
    int width = std::max({firstPaneMinimumWidth(setupSplitter), firstPaneMinimumWidth(liveSplitter), kMinimumSidePanelWidth});
    if (m_colourTargets)
        width = std::max(width, m_colourTargets->sidePanelWidth());
    if (m_remoteControlsPage)
        width = std::max(width, m_remoteControlsPage->splitterPaneWidth());
    if (m_colourTargets)
        m_colourTargets->setSidePanelWidth(width);
    if (m_remoteControlsPage)
        m_remoteControlsPage->setSplitterPaneWidth(width);
    for (QSplitter *splitter : {setupSplitter, liveSplitter}) {
        if (splitter)
            splitter->setSizes({width, width});
    }
}
