// edmx_monitor: listens on one adapter with both receivers and prints each merged
// universe when it changes: protocol, universe, active sources and the first channels.
//
//   edmx_monitor --adapter eth1 --artnet 0-3 --sacn 1,2 [--seconds 60] [--channels 16]
//   edmx_monitor --adapter eth1 --show <file> [--seconds 60]
//     runs the live controller for the show and prints its universe list as it changes.
#include "edmx/artnet/artnet_device.h"
#include "edmx/artnet/artnet_receive_strategy.h"
#include "edmx/edmx_common/network_helpers.h"
#include "edmx/edmx_common/platform/network_adapters.h"
#include "edmx/sacn/sacn_builder.h"
#include "show_monitor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// Turns a list such as "0-3,7" into 0, 1, 2, 3, 7, keeping order and duplicates. A part that
// cannot be used is skipped without a message, and the rest of the list still counts.
std::vector<uint32_t> parseUniverses(const QString& text)
{
    std::vector<uint32_t> result;
    for (const QString& part : text.split(',', Qt::SkipEmptyParts)) {
        const QStringList range = part.split('-');
        bool ok1 = false, ok2 = false;
        const uint32_t first = range.value(0).toUInt(&ok1);
        const uint32_t last = range.size() > 1 ? range.value(1).toUInt(&ok2) : first;
        // The reversed range is ruled out before the unsigned subtraction, which would wrap. The
        // limit is on the difference, so 0-4096 passes with 4097 universes and 0-4097 is skipped.
        if (!ok1 || (range.size() > 1 && !ok2) || last < first || last - first > 4096)
            continue;
        for (uint32_t u = first; u <= last; ++u)
            result.push_back(u);
    }
    return result;
}

// What print needs for one protocol, handed to it as the callback's context pointer. Both
// functions may be empty: print then shows 0 sources and uses the delivered bytes.
struct Monitor {
    const char* protocol;
    int channels = 16;
    std::function<size_t(uint32_t)> sourceCount;
    // The merged buffer of the universe; a delivery carries only the newest packet.
    std::function<const OutputBuffer*(uint32_t)> merged;
    // The bytes last printed for each universe, at full length, against which the next delivery is
    // compared.
    std::map<uint32_t, std::vector<uint8_t>> last;
};

// Output callback of both receivers. It swaps the delivered bytes for the merged buffer if there
// is one, drops the call if nothing differs from the last print, and otherwise remembers and
// prints the new state.
void print(uint32_t universe, const uint8_t* data, uint32_t length, void* context)
{
    auto* m = static_cast<Monitor*>(context);
    if (const OutputBuffer* out = m->merged ? m->merged(universe) : nullptr) {
        data = out->data;
        length = out->length;
    }
    // Compared in place: a delivery arrives for every datagram, a change only now and then.
    auto it = m->last.find(universe);
    // The lengths are compared first, so that std::equal stays inside the stored vector. A
    // universe without an entry is printed on its first delivery, even if all its channels are
    // zero.
    if (it != m->last.end() && it->second.size() == length && std::equal(data, data + length, it->second.begin()))
        return;
    m->last[universe].assign(data, data + length);
    std::printf("%s universe %u sources %zu length %u:", m->protocol, universe,
                m->sourceCount ? m->sourceCount(universe) : size_t(0), length);
    // Only the printing is cut to the channel limit, not the comparison. With 16 channels, a
    // change in channel 20 prints a new line showing the same values as before.
    for (uint32_t i = 0; i < length && int(i) < m->channels; ++i)
        std::printf(" %u", unsigned(data[i]));
    std::printf("\n");
    // Makes each change appear at once when stdout is a pipe or a file, which is otherwise block
    // buffered.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString adapterName, artnetList, sacnList, showPath;
    int seconds = 60, channels = 16;
    const QStringList args = app.arguments();
    // Arguments are taken in pairs of option and value. An unknown option is skipped with its
    // value, and a last option without a value is ignored.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--adapter")
            adapterName = args[i + 1];
        else if (args[i] == "--artnet")
            artnetList = args[i + 1];
        else if (args[i] == "--sacn")
            sacnList = args[i + 1];
        else if (args[i] == "--show")
            showPath = args[i + 1];
        else if (args[i] == "--seconds")
            seconds = args[i + 1].toInt();
        else if (args[i] == "--channels")
            channels = args[i + 1].toInt();
    }
    NetworkAdapters::enumerate();
    const int adapter = NetworkAdapters::indexOfName(adapterName.toStdString());
    if (adapter < 0) {
        std::fprintf(stderr, "No adapter named '%s'. Adapters:\n", qPrintable(adapterName));
        for (int i = 0; i < NetworkAdapters::count(); ++i) {
            std::string name;
            NetworkAdapters::adapterName(i, name);
            std::fprintf(stderr, "  %s\n", name.c_str());
        }
        return 2;
    }
    // Show mode ends here; the universe lists and the channel limit have no effect on it.
    if (!showPath.isEmpty())
        return runShowMonitor(showPath, adapter, seconds);

    // Declared before the devices, whose outputs hold pointers to these monitors: locals are
    // destroyed in reverse order, so the monitors outlive them. The functions stay empty until the
    // devices they ask exist.
    Monitor artMonitor{"Art-Net", channels, {}, {}, {}};
    Monitor sacnMonitor{"sACN", channels, {}, {}, {}};

    ArtNetBuilder art;
    art.nodeInfo = {0x0100, 0x0000, 0x0000, "edmx monitor", "eDMX receive monitor"};
    art.output = std::make_shared<UniverseCallbackOutput>(&print, &artMonitor);
    art.syncEnabled = true;
    auto artNet = art.build();
    // Captures the device variable by reference, which holds because both live until main returns.
    artMonitor.sourceCount = [&](uint32_t u) { return artNet->getReceiver()->bufferer().activeInputs(u).size(); };
    artMonitor.merged = [&](uint32_t u) { return artNet->getReceiver()->bufferer().outputOf(u); };

    auto sacnOutput = std::make_shared<UniverseCallbackOutput>(&print, &sacnMonitor);
    auto receiver = std::make_unique<SacnReceiverBuilder>(sacnOutput);
    receiver->enableSync();
    receiver->setSyncActiveCallback([](uint32_t u, bool active) {
        std::printf("sACN universe %u sync %s\n", u, active ? "active" : "inactive");
    });
    SacnDeviceBuilder sacnBuilder;
    auto sacn = sacnBuilder.build(std::move(receiver));
    sacnMonitor.sourceCount = [&](uint32_t u) { return sacn->getReceiver()->bufferer().activeInputs(u).size(); };
    sacnMonitor.merged = [&](uint32_t u) { return sacn->getReceiver()->bufferer().outputOf(u); };

    // Subscriptions are made before the start. An option left out gives an empty list, so that
    // protocol is started without any universe subscribed here.
    for (uint32_t u : parseUniverses(artnetList))
        artNet->getReceiver()->subscribe(u);
    for (uint32_t u : parseUniverses(sacnList))
        sacn->getReceiver()->subscribe(u);
    // A failed start is only reported, and the run goes on so that the other protocol can still be
    // watched.
    const bool artStarted = artNet->start(adapter);
    const bool sacnStarted = sacn->start(adapter);
    std::printf("listening on %s: Art-Net %s, sACN %s\n", qPrintable(adapterName), artStarted ? "on" : "failed",
                sacnStarted ? "on" : "failed");
    std::fflush(stdout);

    QElapsedTimer timer;
    timer.start();
    // The cast keeps the product from overflowing int. A value for --seconds that is not a number
    // becomes 0, and the loop is then skipped. No Qt event loop runs here; the devices are driven
    // by these polls alone, with a pause of 10 ms between rounds.
    while (timer.elapsed() < qint64(seconds) * 1000) {
        artNet->poll();
        sacn->poll();
        QThread::msleep(10);
    }
    // Read before the devices are stopped, so the counts cover the whole run.
    std::printf("dropped datagrams: Art-Net %llu, sACN %llu\n", (unsigned long long)artNet->droppedPackets(),
                (unsigned long long)sacn->droppedPackets());
    artNet->stop();
    sacn->stop();
    return 0;
}
