#pragma once

#include "ndi/ndi_source.h"

#include <QMutex>
#include <QObject>
#include <QSize>

#include <map>
#include <memory>
#include <vector>

class NdiRuntime;
class QThread;
class QTimer;

// Keeps the list of NDI sources on the network with the last frame size seen on each. The
// NDI source model reads it when the sources-changed video event arrives.
class AbstractNdiSourceDiscoverer : public QObject
{
    Q_OBJECT
public:
    using SourceSizes = std::map<NdiSource, QSize>;

    using QObject::QObject;
    virtual void start() = 0;
    virtual void shutdown() = 0;
    // The device network's output adapter; discovery does not depend on it.
    virtual void setAdapterIndex(int index) = 0;
    virtual SourceSizes sources() const = 0;
};

// Without the runtime nothing is found.
class DummyNdiSourceDiscoverer : public AbstractNdiSourceDiscoverer
{
    Q_OBJECT
public:
    using AbstractNdiSourceDiscoverer::AbstractNdiSourceDiscoverer;
    void start() override {}
    void shutdown() override {}
    void setAdapterIndex(int) override {}
    SourceSizes sources() const override { return {}; }
};

namespace Detail {

// Runs the runtime's finder on the discovery thread, one pass at a time.
class NdiSourceDiscovererInternals : public QObject
{
    Q_OBJECT
public:
    explicit NdiSourceDiscovererInternals(const NdiRuntime &runtime);
    ~NdiSourceDiscovererInternals() override;

    QTimer *pollTimer() const { return m_pollTimer; }

signals:
    void sourcesFound(std::vector<NdiSource> source);

public slots:
    void startup();
    void discover();
    void shutdown();

private:
    QMutex m_mutex;
    void *m_finder = nullptr;
    QTimer *m_pollTimer;
    const NdiRuntime &m_runtime;
};

} // namespace Detail

// Discovery through the loaded runtime, on a thread of its own. Installed as event filter on
// the application, it takes the frame sizes the NDI capture device reports.
class NetworkNdiSourceDiscoverer : public AbstractNdiSourceDiscoverer
{
    Q_OBJECT
public:
    // The runtime must stay loaded until the discoverer is shut down.
    explicit NetworkNdiSourceDiscoverer(const NdiRuntime &runtime, QObject *parent = nullptr);
    ~NetworkNdiSourceDiscoverer() override;

    void start() override;
    void shutdown() override;
    void setAdapterIndex(int) override {}
    SourceSizes sources() const override { return m_sourceSizes; }

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void initiateShutdown();

private slots:
    void onSourcesFound(const std::vector<NdiSource> &list);

private:
    Detail::NdiSourceDiscovererInternals *m_internals = nullptr;
    SourceSizes m_sourceSizes;
    std::unique_ptr<QThread> m_discoveryThread;
};

// The network discoverer when the runtime is loaded, else the dummy.
std::unique_ptr<AbstractNdiSourceDiscoverer> createNdiSourceDiscoverer(const NdiRuntime &runtime);
