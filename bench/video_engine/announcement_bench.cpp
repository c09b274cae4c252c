// Reading a media server's announcement of shared sources: an ordinary datagram of 61 kB
// (600 sources) through the announcement reader, its bounds checked first, against a plain
// QXmlStreamReader walking the same bytes token by token in the same loop
// ("ratio_to_plain_read"); and a datagram of the same size whose nested elements each declare
// many namespaces, which the reader refuses unread ("ratio_to_plain_read" well below 1); and one
// whose namespaces have long URIs that every element's attributes share, which the plain walk
// compares pairwise and the reader, processing no namespaces, does not ("ratio_to_plain_read"
// below 1).
#include "media_server/announcement.h"

#include <QXmlStreamReader>

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

QByteArray ordinaryAnnouncement()
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><RUDAR_T6PC version=\"1.0\" CID=\"7\">";
    for (int i = 0; i < 600; ++i)
        xml += "<SharedSource Name=\"Media server output " + QByteArray::number(i) + "\" Width=\"1920\" Height=\"1080\""
            + " AdaptorId=\"" + QByteArray::number(i % 4) + "\" Handle=\"" + QByteArray::number(0x1000 + i) + "\"/>\n";
    return xml + "</RUDAR_T6PC>";
}

// 63 declarations on each of 34 nested elements, then empty elements to 64 kB.
QByteArray declaringAnnouncement()
{
    QByteArray open, close;
    for (int d = 0; d < 34; ++d) {
        open += "<n";
        for (int i = 0; i < 63; ++i)
            open += " xmlns:p" + QByteArray::number(d) + "_" + QByteArray::number(i) + "=\"u\"";
        open += ">";
        close += "</n>";
    }
    QByteArray xml = "<RUDAR_T6PC version=\"1.0\" CID=\"7\">" + open;
    while (xml.size() + close.size() + 20 < 65535)
        xml += "<a/>";
    return xml + close + "</RUDAR_T6PC>";
}

// 16 namespaces on the root whose URIs of 2,000 characters differ only at their end, then
// elements that each carry one local name under every prefix, to 64 kB: a reader that processes
// namespaces compares the URIs of every two such attributes.
QByteArray longUriAnnouncement()
{
    QByteArray open = "<RUDAR_T6PC version=\"1.0\" CID=\"7\"";
    QByteArray element = "<e";
    for (int p = 0; p < 16; ++p) {
        const QByteArray prefix = "p" + QByteArray::number(p);
        open += " xmlns:" + prefix + "=\"" + QByteArray(1998, 'u') + QByteArray::number(p).rightJustified(2, '0') + "\"";
        element += " " + prefix + ":a=\"\"";
    }
    element += "/>";
    QByteArray xml = open + ">";
    while (xml.size() + element.size() + 20 < 65535)
        xml += element;
    return xml + "</RUDAR_T6PC>";
}

uint64_t plainRead(const QByteArray &datagram)
{
    QXmlStreamReader reader(datagram);
    uint64_t tokens = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        ++tokens;
    }
    return tokens;
}

void runAgainstPlainRead(benchmark::State &state, const QByteArray &datagram)
{
    std::vector<SharedSource> sources;
    double applied = 0, read = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(MediaServer::applyAnnouncement(datagram, sources));
        applied += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(plainRead(datagram));
        read += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["ratio_to_plain_read"] = applied / read;
    state.counters["sources"] = double(sources.size());
}

void BM_OrdinaryAnnouncement(benchmark::State &state) { runAgainstPlainRead(state, ordinaryAnnouncement()); }
void BM_AnnouncementDeclaringNamespaces(benchmark::State &state) { runAgainstPlainRead(state, declaringAnnouncement()); }

void BM_AnnouncementWithLongNamespaceUris(benchmark::State &state) { runAgainstPlainRead(state, longUriAnnouncement()); }

BENCHMARK(BM_OrdinaryAnnouncement)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnnouncementDeclaringNamespaces)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnnouncementWithLongNamespaceUris)->Unit(benchmark::kMicrosecond);

} // namespace
