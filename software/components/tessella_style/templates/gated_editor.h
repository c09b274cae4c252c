#pragma once

// Thins a stream of edits of numbered properties into commits: at most one commit per gate
// interval while a control is dragged, at once when another property is edited. Each commit
// carries a sequence number that stays the same for one continuous edit, so the receiver can
// merge the commits of one edit into one undoable step.

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>

template <class Id, class Value>
class GatedEditor : public QObject
{
public:
    using CommitFunction = std::function<void(const Id &, const Value &, unsigned int)>;

    explicit GatedEditor(QObject *parent = nullptr)
        : QObject(parent)
        , m_gateTimer(new QTimer(this))
        , m_holdTimer(new QTimer(this))
    {
        m_gateTimer->setSingleShot(true);
        m_holdTimer->setSingleShot(true);
        m_holdTimer->setInterval(m_holdInterval);
        QObject::connect(m_gateTimer, &QTimer::timeout, this, [this] { commit(); });
        QObject::connect(m_holdTimer, &QTimer::timeout, this, [this] { ++m_sequence; });
    }

    ~GatedEditor() override { commitPending(); }

    void setCommitFunction(CommitFunction function) { m_commit = std::move(function); }
    void setGateInterval(int32_t ms) { m_gateInterval = ms; }
    void setHoldInterval(int32_t ms)
    {
        m_holdInterval = ms;
        m_holdTimer->setInterval(ms);
    }
    int32_t gateInterval() const { return m_gateInterval; }
    int32_t holdInterval() const { return m_holdInterval; }
    unsigned int sequence() const { return m_sequence; }
    bool isGatePending() const { return m_gateTimer->isActive(); }

    void set(const Id &id, const Value &value, int32_t gateMs = 0)
    {
        switchProperty(id);
        m_id = id;
        m_value = value;
        m_hasId = true;
        if (!m_gateTimer->isActive())
            m_gateTimer->start(gateMs != 0 ? gateMs : m_gateInterval);
    }

    void setImmediate(const Id &id, const Value &value)
    {
        switchProperty(id);
        m_id = id;
        m_value = value;
        m_hasId = true;
        m_gateTimer->stop();
        if (m_commit)
            m_commit(m_id, m_value, m_sequence);
        m_holdTimer->start();
    }

    void commit()
    {
        m_gateTimer->stop();
        if (m_commit && m_hasId)
            m_commit(m_id, m_value, m_sequence);
        m_holdTimer->start();
    }

    // The edit the gate holds, if any, is committed now: before what it was made for changes.
    void commitPending()
    {
        if (m_gateTimer->isActive())
            commit();
    }

    // The edit the gate holds is dropped: what it was made for was replaced from elsewhere.
    void discardPending() { m_gateTimer->stop(); }

private:
    // Editing another property commits the pending one under its own sequence first; the
    // new property always starts a new sequence.
    void switchProperty(const Id &id)
    {
        if (!m_hasId || id == m_id)
            return;
        if (m_gateTimer->isActive())
            commit();
        ++m_sequence;
    }

    int32_t m_gateInterval = 250;
    int32_t m_holdInterval = 5000;
    CommitFunction m_commit;
    Value m_value{};
    bool m_hasId = false;
    Id m_id{};
    uint32_t m_sequence = 0;
    QTimer *m_gateTimer;
    QTimer *m_holdTimer;
};
