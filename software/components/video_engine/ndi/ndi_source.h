#pragma once

#include <QMetaType>
#include <QSize>
#include <QString>

#include <vector>

// An NDI source on the network: its name and URL address. Ordered by name, then URL.
struct NdiSource {
    QString name;
    QString url;

    bool operator<(const NdiSource &o) const { return name != o.name ? name < o.name : url < o.url; }
    bool operator==(const NdiSource &o) const { return name == o.name && url == o.url; }
};

// The frame size seen on one source; the NDI capture device posts it with its first frame.
struct NdiSourceResolution {
    NdiSource source;
    QSize size;
};

Q_DECLARE_METATYPE(NdiSource)
Q_DECLARE_METATYPE(std::vector<NdiSource>)
Q_DECLARE_METATYPE(NdiSourceResolution)

// Registers the three types under their names ("NdiSource", "std::vector<NdiSource>",
// "NdiSourceResolution"); safe to call more than once.
void registerNdiMetaTypes();
