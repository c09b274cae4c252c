#pragma once

// The show's devices that did not confirm a value written to them, which the controller gave up
// on and read again. The Devices panel marks each; the status line says it once a spell, from
// the first such device until none is left, and the log names each device as it comes.

#include <QObject>

#include <set>

#include <cstdint>

namespace Archive {
struct ArrayChangeSignal;
}

class UnaskedNotices;

class UnconfirmedWrites : public QObject
{
    Q_OBJECT
public:
    explicit UnconfirmedWrites(UnaskedNotices *notices, QObject *parent = nullptr);

    // The open show's devices as they are now (a show opened); none without a show.
    void rescan();
    void onNodesChanged(const Archive::ArrayChangeSignal &change);

private:
    void say();

    UnaskedNotices *m_notices;
    std::set<uint32_t> m_nodes;
};
