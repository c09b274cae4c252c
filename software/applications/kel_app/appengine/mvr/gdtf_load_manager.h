#pragma once
// Reads GDTF files one at a time on Qt's global thread pool, so that browsing fixture
// types never freezes the window; each result is stored in the library on the GUI thread
// and announced.

#include "kel_app/appengine/mvr/gdtf_library.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPair>
#include <QQueue>
#include <QString>

class GdtfLoadManager : public QObject
{
    Q_OBJECT
public:
    explicit GdtfLoadManager(Gdtf::Library *library, QObject *parent = nullptr);
    ~GdtfLoadManager() override;

    void requestLoad(const QString &filePath);
    void clearQueue();
    bool isLoaded(const QString &filePath) const;
    // The loaded file's mode names; empty (and nothing read) while it is not loaded.
    const QStringList &dmxModes(const QString &filePath) const;

signals:
    void startingLoad(const QString &requestedGdtfPath);
    void loadCompleted(const QString &requestedGdtfPath);

private:
    using Result = QPair<QString, Gdtf::FileContent>;
    void startLoad(const QString &filePath);
    void onLoadFinished();

    Gdtf::Library *m_library;
    QFutureWatcher<Result> m_watcher;
    QFuture<Result> m_future;
    QQueue<QString> m_queue;
    QStringList m_noModes;
    bool m_reading = false;
};
