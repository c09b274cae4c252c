#pragma once

// Feeds the device tree from the open show as the application does: the changes of the
// fixture, group, device, control and link arrays and of the fixture directory go to the
// batches; the global control and project properties, and the selection, are applied at once.

#include <QObject>

#include <memory>

class KELSelectionManager;
class NodeTreeModel;

class NodeTreeFeed : public QObject
{
    Q_OBJECT
public:
    explicit NodeTreeFeed(NodeTreeModel &model, QObject *parent = nullptr);
    ~NodeTreeFeed() override;

    // Highlights the carriers of what the selection holds after each of its changes.
    void followSelection(KELSelectionManager &selection);

private:
    struct Transponders;
    NodeTreeModel &m_model;
    std::unique_ptr<Transponders> m_transponders;
};
