#pragma once

#include "media_server/shared_source.h"

#include <QByteArray>

#include <vector>

// A media server's announcement: one XML document with a "RUDAR_T6PC" element (version "1.0",
// correlation id "CID") and any number of "SharedSource" elements, taken in document order.
namespace MediaServer {

struct AnnouncementResult {
    // The reply datagram: "<CID>:<status>".
    QByteArray reply;
    // The whole document was read ("OK").
    bool accepted = false;
    // The source list changed (records edited, added or cut).
    bool changed = false;
    // Characters of the datagram the XML reader read.
    qint64 charactersRead = 0;
};

// Applies one announcement to `sources`. A document that fails keeps the records it changed
// before the failure and does not shorten the list. A datagram past the budget of announcements
// (64 kB, 64 attributes to an element, 16 namespace declarations in scope, no entity or
// attribute-list declarations) is refused with CID 0 before any of it is read.
AnnouncementResult applyAnnouncement(const QByteArray &datagram, std::vector<SharedSource> &sources);

} // namespace MediaServer
