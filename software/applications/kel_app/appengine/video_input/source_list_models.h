#pragma once

// The choices of the network, media-server and screen sources of the video input page: the
// viewports a media server announces, the NDI sources found on the network (plus, marked
// pending, those the show's presets name but that are not found), and the computer's screens.

#include "media_server/shared_source.h"
#include "ndi/ndi_source.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QScreen>
#include <QSize>

#include <map>
#include <vector>

class AbstractNdiSourceDiscoverer;
class QGuiApplication;
class RudarCatcher;

namespace VideoInput {

// A viewport a media server shares: name, size, adapter, texture handle and whether it was
// announced (gaps before a higher announced index are not).
using RudarViewport = SharedSource;

enum SourceListRole : int {
    ItemRole = Qt::UserRole,        // the whole record (viewport, NDI source, screen pointer)
    NameRole = Qt::UserRole + 1,    // NDI and screen: the name; media server: the size
    RudarSizeRole = Qt::UserRole + 1,
    NdiResolutionRole = Qt::UserRole + 2,
    ScreenSizeRole = Qt::UserRole + 2,
    NdiPendingRole = Qt::UserRole + 3,
    ScreenNativeSizeRole = Qt::UserRole + 3,
};

class RudarViewportModel : public QAbstractListModel
{
public:
    explicit RudarViewportModel(RudarCatcher *catcher, QObject *parent = nullptr);

    // A fresh copy of the catcher's list, always as a model reset.
    void refresh();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    const std::vector<RudarViewport> &viewports() const { return m_viewports; }

private:
    std::vector<RudarViewport> m_viewports;
    QPointer<RudarCatcher> m_catcher;
};

class NdiModel : public QAbstractListModel
{
public:
    explicit NdiModel(AbstractNdiSourceDiscoverer *discoverer, QObject *parent = nullptr);

    void refresh();
    void rebuild();
    void clear();
    QModelIndex indexOf(const NdiSource &source) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Takes the frame sizes the NDI capture device reports; never consumes the event.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuildPending();
    bool isPendingRow(int row) const { return row >= int(m_discovered.size()); }
    const std::pair<const NdiSource, QSize> *rowEntry(int row) const;

    std::map<NdiSource, QSize> m_discovered;
    std::map<NdiSource, QSize> m_pending;
    AbstractNdiSourceDiscoverer *m_discoverer;
};

class ScreenModel : public QAbstractListModel
{
public:
    explicit ScreenModel(QGuiApplication *application, QObject *parent = nullptr);

    // Re-announces the display texts (after a language change).
    void refresh();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    void addScreen(QScreen *screen);
    void removeScreen(QScreen *screen);
    void watch(QScreen *screen);

    std::vector<QScreen *> m_screens;
};

} // namespace VideoInput

Q_DECLARE_METATYPE(SharedSource)
Q_DECLARE_METATYPE(QScreen *)
