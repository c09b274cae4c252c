#include "media_server/announcement.h"

#include "pylon_core/text/xml_budget.h"

#include <QXmlStreamReader>

namespace MediaServer {

namespace {

const char kStatusOk[] = "OK";
const char kStatusSyntax[] = "NOK_SYN";
const char kStatusVersion[] = "NOK_VER";
const char kStatusParameter[] = "NOK_PARAM";

// No document of ours declares entities; keep a hostile one from growing without bound.
constexpr int kEntityExpansionLimit = 1024;

// A datagram holds at most 64 kB; its elements carry five attributes or two and declare no
// namespace. The reader's cost per element grows with the square of its attributes and with the
// namespace declarations in scope, on the thread that answers the sender.
constexpr Pylon::XmlBudget kAnnouncementBudget{65536, 64, 16384, 0, 16};

QByteArray replyText(int32_t cid, const char *status)
{
    return QByteArray::number(cid) + ':' + status;
}

bool hasSourceAttributes(const QXmlStreamAttributes &attributes)
{
    for (const char *name : {"Name", "Width", "Height", "AdaptorId", "Handle"}) {
        if (!attributes.hasAttribute(QLatin1String(name)))
            return false;
    }
    return true;
}

// The four numbers of a source; false with the reply status when one does not fit.
bool readSourceNumbers(const QXmlStreamAttributes &attributes, SharedSource &out, const char *&status)
{
    bool okWidth = false, okHeight = false, okAdaptor = false, okHandle = false;
    out.width = attributes.value(QLatin1String("Width")).toInt(&okWidth);
    out.height = attributes.value(QLatin1String("Height")).toInt(&okHeight);
    out.adaptorId = attributes.value(QLatin1String("AdaptorId")).toUInt(&okAdaptor);
    out.handle = attributes.value(QLatin1String("Handle")).toUInt(&okHandle);
    if (!okWidth || !okHeight || !okAdaptor || !okHandle) {
        status = kStatusSyntax;
        return false;
    }
    if (out.width < 0 || out.height < 0) {
        status = kStatusParameter;
        return false;
    }
    return true;
}

} // namespace

AnnouncementResult applyAnnouncement(const QByteArray &datagram, std::vector<SharedSource> &sources)
{
    AnnouncementResult result;
    QXmlStreamReader reader;
    reader.setEntityExpansionLimit(kEntityExpansionLimit);
    // Nothing here is looked up by namespace; processing them made the reader compare the URIs
    // of every two attributes sharing a local name.
    reader.setNamespaceProcessing(false);
    int32_t cid = 0;
    size_t index = 0;
    auto fail = [&](const char *status) {
        result.reply = replyText(cid, status);
        result.charactersRead = reader.characterOffset();
        return result;
    };
    // Refused before the reader reads any of it, so no id is known for the reply.
    if (Pylon::setXmlData(reader, datagram, kAnnouncementBudget) != Pylon::XmlFault::None)
        return fail(kStatusSyntax);
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.hasError())
            return fail(kStatusSyntax);
        if (!reader.isStartElement())
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        if (reader.name() == QLatin1String("RUDAR_T6PC")) {
            if (!attributes.hasAttribute(QLatin1String("version")) || !attributes.hasAttribute(QLatin1String("CID")))
                return fail(kStatusSyntax);
            bool ok = false;
            const int32_t value = attributes.value(QLatin1String("CID")).toInt(&ok);
            if (!ok)
                return fail(kStatusSyntax);
            // The reply carries the id even for a version it cannot take, so the sender
            // can tell which announcement was refused.
            cid = value;
            if (attributes.value(QLatin1String("version")) != QLatin1String("1.0"))
                return fail(kStatusVersion);
        } else if (reader.name() == QLatin1String("SharedSource")) {
            if (!hasSourceAttributes(attributes))
                return fail(kStatusSyntax);
            if (index >= sources.size()) {
                sources.resize(index + 1);
                result.changed = true;
            }
            SharedSource &record = sources[index];
            record.valid = true;
            const QString name = attributes.value(QLatin1String("Name")).toString();
            if (record.name != name) {
                record.name = name;
                result.changed = true;
            }
            const char *status = nullptr;
            SharedSource read;
            if (!readSourceNumbers(attributes, read, status))
                return fail(status);
            if (record.width != read.width || record.height != read.height || record.adaptorId != read.adaptorId
                || record.handle != read.handle) {
                record.width = read.width;
                record.height = read.height;
                record.adaptorId = read.adaptorId;
                record.handle = read.handle;
                result.changed = true;
            }
            ++index;
        }
    }
    if (index != sources.size()) {
        sources.resize(index);
        result.changed = true;
    }
    result.accepted = true;
    result.reply = replyText(cid, kStatusOk);
    result.charactersRead = reader.characterOffset();
    return result;
}

} // namespace MediaServer
