#pragma once
// The layout wizard's chain page, used when the discovered devices form several daisy-chains:
// the first device of one detected chain is lit on the wall, the fixtures that may start a
// chain are highlighted in the preview, and the operator clicks the one that matches. Each
// answer creates that chain's fixtures and renumbers its devices at once, as one undoable step.

#include "templates/translatable_widget.h"

#include <QWizardPage>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

class DeviceTestPatterns;
class LayoutCommitManager;
class LayoutWizardPlanScene;
class LayoutWizardPlanView;
class QLabel;
class QPushButton;

namespace Layout {

class DetectedChains;
class Properties;

class TopologyPage : public TranslatableWidget<QWizardPage>
{
public:
    TopologyPage(Properties *properties, const DetectedChains *chains, LayoutCommitManager *commitManager,
                 LayoutWizardPlanScene *scene, DeviceTestPatterns *patterns, QWidget *parent = nullptr);

    void initializePage() override;
    void cleanupPage() override;
    void retranslate() override;

    QPushButton *undoButton() const { return m_undo; }
    QPushButton *skipButton() const { return m_skip; }
    LayoutWizardPlanView *view() const { return m_view; }
    const std::set<uint16_t> &openStartNumbers() const { return m_openStarts; }
    const std::set<size_t> &openChains() const { return m_openChains; }
    size_t currentChain() const { return m_currentChain; }

    void onFixtureClicked(int number);
    void onSkip();
    void onUndo();

private:
    struct Association
    {
        size_t chain;
        uint16_t start;
    };

    bool commitChain(uint16_t start, std::optional<size_t> chain);
    void advance();
    size_t nextOpenChain(size_t after) const;
    void showPending(size_t chain, bool firstOnly);
    std::vector<uint64_t> currentDevices() const;

    int64_t m_fixturesPerChain = 0;
    std::set<uint16_t> m_openStarts;
    std::set<size_t> m_openChains;
    size_t m_currentChain = 0;
    std::vector<Association> m_history;
    int m_automaticSteps = 0;
    Properties *m_properties;
    const DetectedChains *m_chains;
    LayoutCommitManager *m_commitManager;
    DeviceTestPatterns *m_patterns;
    QPushButton *m_undo = nullptr;
    QPushButton *m_skip = nullptr;
    QLabel *m_instruction = nullptr;
    LayoutWizardPlanScene *m_scene;
    LayoutWizardPlanView *m_view = nullptr;
};

} // namespace Layout
