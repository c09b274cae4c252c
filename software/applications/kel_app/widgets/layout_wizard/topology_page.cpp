/*
 * Matches detected device chains to fixture start numbers by asking the operator, working from two
 * sets: the starts and the chains still open. initializePage fills both; a click, a skip or an
 * undo then changes the state and ends in advance. That method either lights the current chain and
 * highlights the open starts, or commits whatever needs no answer and ends the questions. Commits
 * go through the commit manager, while the page keeps a history of associations and a count of
 * automatic steps, so that onUndo makes one undoLastChain call for each step it takes back.
 */
#include "topology_page.h"

#include "discovered_devices.h"
#include "layout_commit_manager.h"
#include "layout_properties.h"
#include "layout_wizard_plan_scene.h"

#include "appengine/device_setup/device_test_patterns.h"

#include "prompt/prompt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace Layout {

TopologyPage::TopologyPage(Properties *properties, const DetectedChains *chains, LayoutCommitManager *commitManager,
                           LayoutWizardPlanScene *scene, DeviceTestPatterns *patterns, QWidget *parent)
    : TranslatableWidget<QWizardPage>(parent)
    , m_properties(properties)
    , m_chains(chains)
    , m_commitManager(commitManager)
    , m_patterns(patterns)
    , m_scene(scene)
{
    m_undo = new QPushButton(this);
    m_skip = new QPushButton(this);
    m_instruction = new QLabel(this);
    m_view = new LayoutWizardPlanView(m_scene, this);
    m_view->ensureVisible(0, 0, 1, 1, 50, 50);
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    row->addWidget(m_undo);
    row->addWidget(m_skip);
    row->addStretch();
    row->addWidget(m_instruction);
    layout->addLayout(row);
    layout->addWidget(m_view, 1);

    // Clicks on the layout page's view find no open chain and change nothing.
    connect(m_scene, &LayoutWizardPlanScene::fixtureClicked, this, [this](int number) { onFixtureClicked(number); });
    connect(m_undo, &QPushButton::clicked, this, [this] { onUndo(); });
    connect(m_skip, &QPushButton::clicked, this, [this] { onSkip(); });
}

void TopologyPage::retranslate()
{
    m_undo->setText(tr("Undo"));
    m_undo->setToolTip(tr("Undo the last string association"));
    m_skip->setText(tr("Skip"));
    m_skip->setToolTip(tr("Postpone identification of the current chain"));
    m_instruction->setText(tr("Click fixture below that corresponds to lit fixture"));
}

void TopologyPage::initializePage()
{
    m_history.clear();
    m_automaticSteps = 0;
    m_fixturesPerChain = m_properties->fixturesPerDaisyChain();
    m_openStarts.clear();
    // With startNumber 1, four fixtures per chain and three chains, the open starts are 1, 5 and
    // 9.
    for (int k = 0; k < m_properties->daisyChainCount(); ++k)
        m_openStarts.insert(uint16_t(m_properties->startNumber + k * m_fixturesPerChain));
    // Without detected chains this set stays empty, and advance goes straight to committing each
    // start with no chain.
    m_openChains.clear();
    for (int i = 0; i < (m_chains ? m_chains->chainCount() : 0); ++i)
        m_openChains.insert(size_t(i));
    m_currentChain = m_openChains.empty() ? 0 : *m_openChains.begin();
    advance();
}

void TopologyPage::cleanupPage()
{
    // The scene outlives this page's turn, so emptying the set is what makes onFixtureClicked and
    // onSkip return early.
    m_openChains.clear();
    m_scene->setHighlightedNumbers({});
    QWizardPage::cleanupPage();
}

std::vector<uint64_t> TopologyPage::currentDevices() const
{
    return m_chains ? m_chains->chain(int(m_currentChain)) : std::vector<uint64_t>();
}

// Creates the fixtures of one chain, numbered consecutively: start 5 with four fixtures per chain
// gives 5, 6, 7 and 8. A start without a detected chain passes nullopt. Returns false when the
// commit manager refuses, and callers must then record nothing.
bool TopologyPage::commitChain(uint16_t start, std::optional<size_t> chain)
{
    QList<uint16_t> numbers;
    for (int64_t i = 0; i < m_fixturesPerChain; ++i)
        numbers.append(uint16_t(start + i));
    return m_commitManager->commitChain(m_scene->createInfosForNumbers(numbers),
                                        chain ? std::optional<int>(int(*chain)) : std::nullopt);
}

// Finds the next higher open chain, wrapping to the lowest: with 0, 2 and 5 open, 2 leads to 5 and
// 5 leads to 0. The set must not be empty, since the wrap dereferences begin(). If the given chain
// is the sole one open, it is returned again.
size_t TopologyPage::nextOpenChain(size_t after) const
{
    const auto next = m_openChains.upper_bound(after);
    return next != m_openChains.end() ? *next : *m_openChains.begin();
}

// Puts devices of a chain back to the pending pattern. firstOnly is enough when leaving a chain
// unanswered, because advance highlights just its first device and already shows the others as
// pending.
void TopologyPage::showPending(size_t chain, bool firstOnly)
{
    if (!m_patterns || !m_chains)
        return;
    const std::vector<uint64_t> devices = m_chains->chain(int(chain));
    for (size_t i = 0; i < devices.size() && (!firstOnly || i == 0); ++i)
        m_patterns->showPendingPattern(NodeAddress(devices[i]));
}

void TopologyPage::advance()
{
    // A question is left while two chains are open, or while one chain is open and the starts have
    // not come down to exactly one. One chain with one start has a single possible answer and is
    // committed below without a click.
    if (m_openChains.size() >= 2 || (m_openChains.size() == 1 && m_openStarts.size() != 1)) {
        m_scene->setHighlightedNumbers(m_openStarts);
        const std::vector<uint64_t> devices = currentDevices();
        if (m_patterns)
            for (size_t i = 0; i < devices.size(); ++i) {
                if (i == 0)
                    m_patterns->highlightDevice(NodeAddress(devices[i]));
                else
                    m_patterns->showPendingPattern(NodeAddress(devices[i]));
            }
    } else {
        if (m_openChains.size() == 1 && m_openStarts.size() == 1) {
            const uint16_t start = *m_openStarts.begin();
            // A chain whose fixtures were refused is not an association: Undo must not take
            // back the one before it.
            if (commitChain(start, m_currentChain))
                m_history.push_back({m_currentChain, start});
            m_openStarts.clear();
            m_openChains.clear();
        } else if (m_openChains.empty()) {
            // Starts beyond the detected chains get fixtures without devices. They have no history
            // entry, so they are counted for onUndo; the starts stay in the set, which tells this
            // ending apart from the automatic match above.
            for (const uint16_t start : m_openStarts)
                if (commitChain(start, std::nullopt))
                    ++m_automaticSteps;
        }
        m_scene->setHighlightedNumbers({});
        if (m_patterns)
            for (const uint64_t device : currentDevices())
                m_patterns->clearPattern(NodeAddress(device));
    }
    m_undo->setEnabled(m_commitManager->canUndo());
    m_skip->setEnabled(m_openChains.size() > 1);
}

void TopologyPage::onFixtureClicked(int number)
{
    if (m_openChains.empty())
        return;
    // The range test comes before the cast, as 65541 would otherwise wrap to 5 and could pass for
    // an open start.
    if (number < 0 || number > 0xFFFF || !m_openStarts.count(uint16_t(number))) {
        Pylon::Prompt::warning(this, tr("Invalid panel"), tr("Please select the first panel in the chain"));
        return;
    }
    const uint16_t start = uint16_t(number);
    // A refused creation (its box has told the operator) associates nothing: the chain stays
    // lit and the band open, and Undo keeps to the associations that exist.
    if (!commitChain(start, m_currentChain))
        return;
    showPending(m_currentChain, false);
    m_history.push_back({m_currentChain, start});
    m_openStarts.erase(start);
    const size_t done = m_currentChain;
    if (m_openChains.size() == 1) {
        m_openChains.erase(done);
    } else {
        // The successor is looked up while at least two chains are open, so it differs from the
        // finished one and remains valid after the erase.
        m_currentChain = nextOpenChain(done);
        m_openChains.erase(done);
    }
    advance();
}

void TopologyPage::onSkip()
{
    if (m_openChains.empty())
        return;
    // The skipped chain stays in the open set and comes round again through the wrap in
    // nextOpenChain.
    showPending(m_currentChain, true);
    m_currentChain = nextOpenChain(m_currentChain);
    advance();
}

void TopologyPage::onUndo()
{
    for (int round = 0; round < 2; ++round) {
        if (m_history.empty())
            break;
        // Empty starts mean the last match was made by advance, so undoing it alone would have
        // advance make it again at once. Example: with chains 0 and 1 and starts 1 and 5, clicking
        // 5 for chain 0 also matches chain 1 to 1. The first round reopens chain 1, the second
        // reopens chain 0, and both questions are back.
        const bool repeat = m_openStarts.empty() && m_history.size() >= 2;
        showPending(m_currentChain, true);
        const Association last = m_history.back();
        m_history.pop_back();
        m_currentChain = last.chain;
        m_openChains.insert(last.chain);
        m_openStarts.insert(last.start);
        m_commitManager->undoLastChain();
        if (!repeat)
            break;
    }
    // Takes back the commits made for starts without a chain. The commit manager undoes its latest
    // step first, so what matters here is the total number of calls, not which record each call
    // belongs to.
    for (; m_automaticSteps > 0; --m_automaticSteps)
        m_commitManager->undoLastChain();
    advance();
}

} // namespace Layout
