/*
 * Checks how announcements of shared video sources are read from XML datagrams and how a catcher
 * keeps and expires the resulting list. Small helpers build the datagrams; the AnnouncementTest
 * cases hand them to applyAnnouncement with a list owned by the test, so reply, change flag and
 * list can be compared directly. The RudarCatcherTest cases send them through a catcher, which
 * adds the posted events, the expiry, the capture lock and, in the last test, real UDP traffic. A
 * reply has the form CID:status, with CID 0 when the reader had no usable CID at the time of the
 * error.
 */
#include "media_server/announcement.h"
#include "media_server/rudar_catcher.h"
#include "support/hang_deadline.h"
#include "support/namespace_declarations.h"

#include "api/video_event.h"
#include "network/network_namespaces.h"
#include "video_source_test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

using MediaServer::applyAnnouncement;
using KelTest::NetworkNamespaces;

namespace {

// Each entry of `sources` goes into its element unescaped, so a test can leave out an attribute,
// add more or pass an empty string for an element without attributes. With no sources and CID 5
// the result is the header element alone, opened and closed.
QByteArray announcement(int cid, const QList<QByteArray> &sources, const QByteArray &version = "1.0")
{
    QByteArray xml = "<RUDAR_T6PC version=\"" + version + "\" CID=\"" + QByteArray::number(cid) + "\">";
    for (const QByteArray &s : sources)
        xml += "<SharedSource " + s + "/>";
    return xml + "</RUDAR_T6PC>";
}

// Returns only the five attributes, not an element, so that callers can append further ones. Sizes
// are signed because some tests send negative ones. The handle is written in decimal: the default
// 0x1234 goes out as 4660.
QByteArray source(const char *name, int w, int h, unsigned adaptor = 1, unsigned handle = 0x1234)
{
    return QByteArray("Name=\"") + name + "\" Width=\"" + QByteArray::number(w) + "\" Height=\""
        + QByteArray::number(h) + "\" AdaptorId=\"" + QByteArray::number(adaptor) + "\" Handle=\""
        + QByteArray::number(handle) + "\"";
}

// Keeps the order of the list, so comparisons also check which index each source has.
QStringList names(const std::vector<SharedSource> &list)
{
    QStringList out;
    for (const SharedSource &s : list)
        out << s.name;
    return out;
}

} // namespace

// One list fed a sequence of announcements: the reply, whether the list changed, what it holds.
TEST(AnnouncementTest, RepliesAndListFollowTheStatusTable)
{
    // `names` is the content of the list after the step, which is also what the next step starts
    // from.
    struct Step {
        const char *what;
        QByteArray datagram;
        QByteArray reply;
        bool changed;
        QStringList names;
    };
    // The order of the steps matters. Two sources count as a change only because three were stored
    // before, and the new handle only because the old one was 4660. In the step with width -1 the
    // name Z replaces A at index 0 before the size is refused, and B stays because a refused
    // datagram does not cut the list. Its reply has CID 0, as the header element with CID 12 comes
    // later in the document. The last step is accepted and so drops B.
    const Step steps[] = {
        {"three sources", announcement(5, {source("A", 1920, 1080), source("B", 1280, 720), source("C", 64, 64)}),
         "5:OK", true, {"A", "B", "C"}},
        {"the same again changes nothing",
         announcement(6, {source("A", 1920, 1080), source("B", 1280, 720), source("C", 64, 64)}), "6:OK", false,
         {"A", "B", "C"}},
        {"two sources cut the list", announcement(7, {source("A", 1920, 1080), source("B", 1280, 720)}), "7:OK", true,
         {"A", "B"}},
        {"a new handle is a change", announcement(8, {source("A", 1920, 1080, 1, 99), source("B", 1280, 720)}),
         "8:OK", true, {"A", "B"}},
        {"version 2.0", announcement(9, {source("X", 10, 10)}, "2.0"), "9:NOK_VER", false, {"A", "B"}},
        {"no CID", "<RUDAR_T6PC version=\"1.0\"/>", "0:NOK_SYN", false, {"A", "B"}},
        {"CID not a number", "<RUDAR_T6PC version=\"1.0\" CID=\"x1\"/>", "0:NOK_SYN", false, {"A", "B"}},
        {"broken XML", "<RUDAR_T6PC version=\"1.0\" CID=\"3\"><SharedSource", "3:NOK_SYN", false, {"A", "B"}},
        {"not XML at all", "hello", "0:NOK_SYN", false, {"A", "B"}},
        {"a source without Handle", announcement(10, {"Name=\"Q\" Width=\"1\" Height=\"1\" AdaptorId=\"1\""}),
         "10:NOK_SYN", false, {"A", "B"}},
        {"handle beyond 32 bits", announcement(11, {source("A", 1920, 1080, 1, 99), "Name=\"B\" Width=\"1\" "
                                                    "Height=\"1\" AdaptorId=\"1\" Handle=\"4294967296\""}),
         "11:NOK_SYN", false, {"A", "B"}},
        {"source before the header element, then its error answered with CID 0",
         "<doc><SharedSource " + source("Z", -1, 5) + "/><RUDAR_T6PC version=\"1.0\" CID=\"12\"/></doc>",
         "0:NOK_PARAM", true, {"Z", "B"}},
        {"a source outside the header element is taken", "<doc><SharedSource " + source("Z", 5, 5) + "/></doc>",
         "0:OK", true, {"Z"}},
    };
    // Declared outside the loop so that each step works on what the previous one left.
    std::vector<SharedSource> list;
    for (const Step &step : steps) {
        const MediaServer::AnnouncementResult result = applyAnnouncement(step.datagram, list);
        EXPECT_EQ(result.reply, step.reply) << step.what;
        EXPECT_EQ(result.changed, step.changed) << step.what;
        // Acceptance and change are separate results: the step answered with NOK_PARAM is not
        // accepted, yet it changes the list.
        EXPECT_EQ(result.accepted, step.reply.endsWith(":OK")) << step.what;
        EXPECT_EQ(names(list), step.names) << step.what;
    }
}

// A negative width refuses the record after its name has been taken over, while size, adaptor and
// handle keep their earlier values together.
TEST(AnnouncementTest, NegativeSizeKeepsTheRecordsNumbers)
{
    std::vector<SharedSource> list;
    // Every number differs from those in the second datagram except the ones that are easy to tell
    // from the width check: adaptor 3 against 4, handle 77 against 88, height 1080 against 720. A
    // value stored too early would show.
    applyAnnouncement(announcement(1, {source("A", 1920, 1080, 3, 77)}), list);
    const auto result = applyAnnouncement(announcement(2, {source("Renamed", -1, 720, 4, 88)}), list);
    EXPECT_EQ(result.reply, "2:NOK_PARAM");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "Renamed") << "the name was stored before the check";
    EXPECT_EQ(list[0].width, 1920);
    EXPECT_EQ(list[0].height, 1080);
    EXPECT_EQ(list[0].adaptorId, 3u);
    EXPECT_EQ(list[0].handle, 77u);
    EXPECT_TRUE(list[0].valid);
}

// Nested entities make a datagram of less than 1 kB stand for a name of a million characters; the
// reader has to give up before it builds that name.
TEST(AnnouncementTest, EntityExpansionIsBounded)
{
    QByteArray bomb = "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY a \"aaaaaaaaaa\">";
    const char *prev = "a";
    const char *levels[] = {"b", "c", "d", "e", "f"};
    // Each level refers ten times to the one before. Entity a has 10 characters, so b has 100, c
    // 1000, d 10000, e 100000 and f 1000000.
    for (const char *level : levels) {
        bomb += QByteArray("<!ENTITY ") + level + " \"" + QByteArray("&") + prev + ";" + QByteArray("&") + prev + ";"
            + QByteArray("&") + prev + ";" + QByteArray("&") + prev + ";" + QByteArray("&") + prev + ";"
            + QByteArray("&") + prev + ";" + QByteArray("&") + prev + ";" + QByteArray("&") + prev + ";"
            + QByteArray("&") + prev + ";" + QByteArray("&") + prev + ";\">";
        prev = level;
    }
    bomb += "]><RUDAR_T6PC version=\"1.0\" CID=\"4\"><SharedSource Name=\"&f;\" Width=\"1\" Height=\"1\" "
            "AdaptorId=\"1\" Handle=\"1\"/></RUDAR_T6PC>";
    std::vector<SharedSource> list;
    const auto result = applyAnnouncement(bomb, list);
    // Only the end of the reply is compared, so the refusal may come before or after the CID is
    // read.
    EXPECT_TRUE(result.reply.endsWith("NOK_SYN")) << result.reply.constData();
    // An empty list passes too. A record that was begun may remain, but its name must be far
    // shorter than the full expansion.
    for (const SharedSource &s : list)
        EXPECT_LT(s.name.size(), 100000);
}

// `count` attributes: ` x0="0" x1="1" ...`
QByteArray extraAttributes(int count)
{
    QByteArray out;
    // The index makes each attribute name unique, because XML forbids the same attribute twice in
    // one element and the datagram would then fail for another reason.
    for (int i = 0; i < count; ++i)
        out += " x" + QByteArray::number(i) + "=\"" + QByteArray::number(i) + "\"";
    return out;
}

// An announcement of CID 24 inside `depth` nested elements that each declare `count` prefixes,
// with `empty` empty elements in the innermost.
QByteArray announcementInDeclarations(int depth, int count, int empty)
{
    // The CID sits on the outermost element, ahead of the nested declarations, so a datagram
    // within the budget is answered with 24.
    return "<RUDAR_T6PC version=\"1.0\" CID=\"24\">"
        + KelTest::nestedDeclarations(depth, count, QByteArray("<a/>").repeated(empty), "n") + "</RUDAR_T6PC>";
}

// The reader compares each attribute of an element with those before it, and adds the
// attribute-list defaults of a document type to every element they name: datagrams that would
// cost the listener that way are refused before the reader reads a character of them. A source
// of 64 attributes is still read.
TEST(AnnouncementTest, DatagramsBeyondTheBudgetAreRefusedUnread)
{
    struct Case {
        const char *what;
        QByteArray datagram;
        QByteArray reply;
    };
    // The entity value is enclosed in double quotes, so the attributes inside it use single
    // quotes. The entity holds one source of 5 + 60 = 65 attributes, and a thousand references to
    // it take only 3000 bytes of the datagram.
    QByteArray viaEntity = "<?xml version=\"1.0\"?><!DOCTYPE RUDAR_T6PC [<!ENTITY s \"<SharedSource Name='E' Width='1' "
                           "Height='1' AdaptorId='1' Handle='1'" + extraAttributes(60).replace('"', '\'') + "/>\">]>"
                           "<RUDAR_T6PC version=\"1.0\" CID=\"22\">" + QByteArray("&s;").repeated(1000) + "</RUDAR_T6PC>";
    // source() supplies 5 attributes, so 7336 extra ones make 7341 and 59 make 64. The three empty
    // strings give elements without attributes, which only the attribute-list defaults would fill.
    // Nesting 34 elements with 63 prefixes each puts 2142 declarations in scope, against 2 x 8 =
    // 16 in the accepted case. Refused datagrams are answered with CID 0 although they carry one,
    // since their header is not read.
    const Case cases[] = {
        {"a source of 7341 attributes", announcement(20, {source("W", 8, 8) + extraAttributes(7336)}), "0:NOK_SYN"},
        {"attribute defaults of the document type",
         "<!DOCTYPE RUDAR_T6PC [<!ATTLIST SharedSource Name CDATA \"D\" Width CDATA \"1\" Height CDATA \"1\" "
         "AdaptorId CDATA \"1\" Handle CDATA \"1\">]>"
             + announcement(21, QList<QByteArray>() << "" << "" << ""),
         "0:NOK_SYN"},
        {"sources from an entity", viaEntity, "0:NOK_SYN"},
        // 48.6 ms a datagram of 64 kB: every element looks its namespace up through all in scope.
        {"63 namespace declarations on each of 34 nested elements", announcementInDeclarations(34, 63, 5000), "0:NOK_SYN"},
        {"16 namespace declarations in scope", announcementInDeclarations(2, 8, 10), "24:OK"},
        {"a source of 64 attributes", announcement(23, {source("A", 8, 8) + extraAttributes(59)}), "23:OK"},
    };
    for (const Case &c : cases) {
        // The list starts with one record so that a refused datagram that touched it would be
        // noticed.
        std::vector<SharedSource> list(1);
        list[0].name = QStringLiteral("before");
        const MediaServer::AnnouncementResult result = applyAnnouncement(c.datagram, list);
        EXPECT_EQ(result.reply, c.reply) << c.what;
        // An accepted datagram replaces the record, so the checks below hold for refused ones
        // only.
        if (c.reply.endsWith(":OK"))
            continue;
        // The status alone would not tell this refusal from a syntax error found while reading;
        // the count of zero does.
        EXPECT_EQ(result.charactersRead, 0) << c.what;
        EXPECT_EQ(names(list), QStringList{"before"}) << c.what;
    }
}

// Random and mutated documents: a clear reply every time, never a crash (AddressSanitizer).
TEST(AnnouncementTest, SurvivesRandomInput)
{
    // The fixed seed gives the same sequence on each run, so a failing round can be repeated.
    std::mt19937 random(2026);
    const QByteArray good = announcement(77, {source("A", 1920, 1080), source("B", 640, 480)});
    // Kept across the rounds, so each datagram meets whatever the earlier ones stored, including
    // records of refused datagrams.
    std::vector<SharedSource> list;
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes = good;
        if (round % 3 == 0) {
            // Every third round cuts the document to a random length, from 0 up to its full size,
            // so the empty and the unchanged document are both possible.
            bytes.resize(int(random() % (good.size() + 1)));
        } else {
            // Overwrites one to six bytes at random places. A place may be hit twice or receive
            // the value it had, so some rounds can still be accepted.
            for (int flips = 1 + int(random() % 6); flips > 0; --flips)
                bytes[int(random() % bytes.size())] = char(random());
        }
        const auto result = applyAnnouncement(bytes, list);
        const QList<QByteArray> parts = result.reply.split(':');
        // Exactly one colon is expected. The check is fatal because the next line reads the second
        // part.
        ASSERT_EQ(parts.size(), 2) << result.reply.constData();
        EXPECT_TRUE(parts[1] == "OK" || parts[1] == "NOK_SYN" || parts[1] == "NOK_VER" || parts[1] == "NOK_PARAM");
        // Runs after refused datagrams as well: a negative size must not reach the list by any
        // path.
        for (const SharedSource &s : list) {
            EXPECT_GE(s.width, 0);
            EXPECT_GE(s.height, 0);
        }
    }
}

// Follows one source from its announcement through an identical and a refused datagram until it
// expires, and checks that only the first and the last of these post an event.
TEST(RudarCatcherTest, PostsOnChangeAndExpires)
{
    VideoSourceTest::VideoEventRecorder events;
    RudarCatcher catcher(0, 0); // no socket of its own in this test
    EXPECT_EQ(catcher.handleDatagram(announcement(1, {source("A", 1920, 1080)})), "1:OK");
    EXPECT_EQ(events.takeKinds(), std::vector<int>{VideoEvent::MediaServerViewportsChanged});
    EXPECT_EQ(catcher.receiving(), 1);
    EXPECT_TRUE(catcher.hasSource(0));
    EXPECT_FALSE(catcher.hasSource(1));
    // A negative index is answered with false, like one past the end.
    EXPECT_FALSE(catcher.hasSource(-1));

    EXPECT_EQ(catcher.handleDatagram(announcement(2, {source("A", 1920, 1080)})), "2:OK");
    EXPECT_TRUE(events.takeKinds().empty()) << "an identical announcement posts nothing";
    EXPECT_EQ(catcher.handleDatagram(announcement(3, {source("A", 1920, 1080)}, "0.9")), "3:NOK_VER");
    EXPECT_TRUE(events.takeKinds().empty());

    QElapsedTimer timer;
    timer.start();
    // The event loop has to run for the list to expire. The loop ends as soon as the source is
    // gone; the deadline only keeps a failing test from hanging.
    while (catcher.hasSource(0) && timer.elapsed() < KelTest::kHangDeadlineMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_FALSE(catcher.hasSource(0)) << "the list empties 2 s after the last good announcement";
    // The timer starts shortly after the last good announcement, so the lower bound is set below 2
    // s. It catches a list that is dropped at once.
    EXPECT_GE(timer.elapsed(), 1500);
    EXPECT_EQ(catcher.receiving(), 0);
    // Expiry is announced with the same event as a changed list.
    EXPECT_EQ(events.takeKinds(), std::vector<int>{VideoEvent::MediaServerViewportsChanged});
}

// The video thread holds the capture lock while it captures: a datagram is read without it,
// and the lock is taken only to store a list that changed.
TEST(RudarCatcherTest, ReadsAnnouncementsWithoutTheCaptureLock)
{
    RudarCatcher catcher(0, 0);
    ASSERT_EQ(catcher.handleDatagram(announcement(1, {source("A", 1920, 1080)})), "1:OK");

    std::mutex m;
    std::condition_variable cv;
    // `locked` and `answered` are guarded by `m`. The third flag is written by the video thread
    // and read after the join.
    bool locked = false, answered = false, heldToTheDeadline = false;
    std::thread videoThread([&] {
        // The mutex is recursive, so its owner could lock it again without waiting. It must be
        // held by another thread for the test to show anything.
        std::lock_guard<std::recursive_mutex> capture(RudarCatcher::captureMutex());
        std::unique_lock<std::mutex> lock(m);
        locked = true;
        cv.notify_all();
        // Waiting releases `m` but not the capture lock, which stays held until both datagrams are
        // answered. If one of them waits for the capture lock, `answered` cannot become true; the
        // time limit then ends the wait, frees the lock and records the failure instead of a
        // deadlock.
        heldToTheDeadline = !cv.wait_for(lock, std::chrono::milliseconds(KelTest::kHangDeadlineMs), [&] { return answered; });
    });
    {
        std::unique_lock<std::mutex> lock(m);
        // Without this wait the datagrams could be handled before the lock is taken. The condition
        // also covers a notification sent before the wait begins.
        cv.wait(lock, [&] { return locked; });
    }
    // Neither datagram changes the list: one repeats it and the other is refused. The replies are
    // checked after the join, so that no check can leave the function while the thread still runs.
    const QByteArray same = catcher.handleDatagram(announcement(2, {source("A", 1920, 1080)}));
    const QByteArray refused = catcher.handleDatagram(announcement(3, {source("A", 8, 8) + extraAttributes(7336)}));
    {
        std::lock_guard<std::mutex> lock(m);
        answered = true;
    }
    cv.notify_all();
    videoThread.join();
    EXPECT_FALSE(heldToTheDeadline) << "the datagrams waited for the capture lock";
    EXPECT_EQ(same, "2:OK");
    EXPECT_EQ(refused, "0:NOK_SYN");
    SharedSource stored;
    // The source from the first datagram is still there, with its width of 1920 and not the
    // refused 8.
    ASSERT_TRUE(catcher.source(0, stored));
    EXPECT_EQ(stored.width, 1920);

    // The lock is free again, so a datagram that does change the list can store it.
    EXPECT_EQ(catcher.handleDatagram(announcement(4, {source("B", 640, 480)})), "4:OK");
    ASSERT_TRUE(catcher.source(0, stored));
    EXPECT_EQ(stored.name, QStringLiteral("B")) << "a changed list is stored";
}

TEST(RudarCatcherTest, InstanceNeedsAnEventLoop)
{
    VideoSourceTest::LogRecorder log;
    // A plain std::thread runs no Qt event loop, so the creation is refused with a log entry and
    // the instance stays null. The join makes sure the attempt is over before the result is read.
    std::thread plain([] { RudarCatcher::createInstance(); });
    plain.join();
    EXPECT_EQ(RudarCatcher::instance(), nullptr);
    EXPECT_TRUE(log.contains("Logic error: 'threadHasEventLoop' is FALSE"));
}

// Announcements from a python sender on the loopback of a private namespace, replies read back.
TEST(RudarCatcherTest, AnswersAnnouncementsOnTheLocalHost)
{
    NetworkNamespaces::Options options;
    options.prefix = QStringLiteral("ms");
    options.controllerAddress = QStringLiteral("10.204.0.1/24");
    options.peerAddress = QStringLiteral("10.204.0.2/24");
    NetworkNamespaces net(options);
    // Skips the test where the namespaces cannot be set up or entered.
    if (!net.setUp() || !net.enterController())
        GTEST_SKIP() << qPrintable(net.skipReason());
    VideoSourceTest::VideoEventRecorder events;
    // Created after entering the namespace, because a socket belongs to the network namespace in
    // which its thread opened it.
    RudarCatcher catcher;
    // One good announcement, one with another version and one with a negative height. The last
    // names the source stored first, so it changes nothing.
    const QList<QByteArray> datagrams{
        announcement(41, {source("Output 1", 1920, 1080, 2, 0xABCDEF01), source("Output 2", 1280, 720)}),
        announcement(42, {source("Output 1", 1920, 1080)}, "3.0"),
        announcement(43, {source("Output 1", 1920, -4)}),
    };
    QStringList hex;
    // Hex digits pass as plain command-line arguments, without quoting the XML.
    for (const QByteArray &d : datagrams)
        hex << d.toHex();
    // The reply socket is bound before the first datagram is sent, so no reply is missed. Each
    // datagram waits for its reply before the next one goes out, which fixes the order of the
    // output. A missing reply raises a timeout after 5 s and gives a nonzero exit code.
    const QString script = QStringLiteral(
        "import socket,sys\n"
        "r=socket.socket(socket.AF_INET,socket.SOCK_DGRAM); r.bind(('127.0.0.1',7896)); r.settimeout(5)\n"
        "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
        "for h in sys.argv[1:]:\n"
        "    s.sendto(bytes.fromhex(h),('127.0.0.1',7895)); print(r.recv(100).decode())\n");
    QProcess sender;
    sender.start("ip", QStringList{"netns", "exec", net.controllerNamespace(), "python3", "-c", script} + hex);
    ASSERT_TRUE(sender.waitForStarted(KelTest::kHangDeadlineMs));
    QElapsedTimer timer;
    timer.start();
    // The catcher lives on this thread, so the event loop must keep turning while the sender waits
    // for replies. Blocking until the sender finished would leave the datagrams unanswered.
    while (sender.state() != QProcess::NotRunning && timer.elapsed() < KelTest::kHangDeadlineMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        sender.waitForFinished(5);
    }
    ASSERT_EQ(sender.exitCode(), 0) << sender.readAllStandardError().constData();
    EXPECT_EQ(QString::fromUtf8(sender.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
              (QStringList{"41:OK", "42:NOK_VER", "43:NOK_PARAM"}));
    SharedSource first;
    ASSERT_TRUE(catcher.source(0, first));
    EXPECT_EQ(first.name, "Output 1");
    EXPECT_EQ(first.handle, 0xABCDEF01u);
    EXPECT_EQ(first.height, 1080) << "the refused height was not stored";
    // The refused third datagram lists one source only, yet the second stored source remains.
    EXPECT_EQ(catcher.sources().size(), 2u);
    EXPECT_EQ(events.takeKinds(), std::vector<int>{VideoEvent::MediaServerViewportsChanged});
}
