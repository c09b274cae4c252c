// The device emulator's unit file: a broken one is refused with a clear reason before the
// emulator touches the network; a device given its type file holds the type's features.
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include "support/hang_deadline.h"

#include <unistd.h>

#include <iterator>

#include <gtest/gtest.h>

namespace {

// Runs the real emulator once per case. Each file breaks one rule, so the message on standard
// error can be tied to it.
TEST(DeviceEmulatorUnitFile, BrokenFilesAreRefusedWithTheirReason)
{
    struct Case {
        const char* name;
        const char* json;
        // A part of the expected message, not the whole, so the surrounding wording may change. A
        // malformed MAC and a repeated one share the same message.
        const char* reason;
    };
    // Several cases sit right at a limit: 64 is the first id beyond a 64-bit mask, and an empty
    // bankImages list is already refused without a type file. In the module case two images are
    // listed for a bank with one module, so the second, index 1, has no place.
    const Case cases[] = {
        {"not JSON", "{ units: ", "not JSON"},
        {"no units", R"({"units": []})", "no units"},
        {"bad MAC", R"({"units": [{"mac": "02:00:00:00:00", "devices": [{"typeKey": [1,2,3]}]}]})", "unique mac"},
        {"duplicate MAC",
         R"({"units": [{"mac": "02:00:00:00:00:01", "devices": [{"typeKey": [1,2,3]}]},
                       {"mac": "02:00:00:00:00:01", "devices": [{"typeKey": [1,2,3]}]}]})",
         "unique mac"},
        {"unknown status version",
         R"({"units": [{"mac": "02:00:00:00:00:01", "statusVersion": "2.0", "devices": [{"typeKey": [1,2,3]}]}]})",
         "statusVersion"},
        {"type key missing", R"({"units": [{"mac": "02:00:00:00:00:01", "devices": [{}]}]})", "typeKey"},
        {"type key too large", R"({"units": [{"mac": "02:00:00:00:00:01", "devices": [{"typeKey": [1,2,70000]}]}]})",
         "typeKey"},
        {"feature value not hex",
         R"({"units": [{"mac": "02:00:00:00:00:01", "devices": [{"typeKey": [1,2,3], "features": {"3": "xyz"}}]}]})",
         "feature 3"},
        {"mask id above 63",
         R"({"units": [{"mac": "02:00:00:00:00:01", "devices": [{"typeKey": [1,2,3], "featureMask": [64]}]}]})",
         "featureMask"},
        {"no devices", R"({"units": [{"mac": "02:00:00:00:00:01"}]})", "no devices"},
        {"bank images without a type file",
         R"({"units": [{"mac": "02:00:00:00:00:01", "devices": [{"typeKey": [1,2,3], "bankImages": []}]}]})",
         "need a typeFile"},
        {"type file missing",
         R"({"units": [{"mac": "02:00:00:00:00:01", "devices": [{"typeKey": [1,2,3], "typeFile": "none.xml"}]}]})",
         "cannot open type file"},
        {"image for a module the type has not",
         R"({"units": [{"mac": "02:00:00:00:00:01", "devices": [{"typeKey": [1,2,3], "typeFile": "type.xml",
             "bankImages": [{"layer": 0, "bank": "Factory", "modules": ["small.bin", "small.bin"]}]}]}]})",
         "no module 1 in the Factory bank of layer 0"},
        {"image larger than its region",
         R"({"units": [{"mac": "02:00:00:00:00:01", "devices": [{"typeKey": [1,2,3], "typeFile": "type.xml",
             "bankImages": [{"layer": 0, "bank": "Factory", "modules": ["large.bin"]}]}]}]})",
         "larger than its module region"},
    };
    // The type file and the images go into the same directory as units.json, since the cases name
    // them without a path. none.xml is left out on purpose.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A layer whose factory bank has one module of 0x20 bytes.
    const std::pair<const char*, QByteArray> files[] = {
        {"type.xml", R"(<T6Model><PhysicalProperties><Layer><ColourCalibration FeatureId="41">
            <CalibrationBank BankType="Factory" CalibModeValue="1"><Module Address="0x1000" Size="20"/></CalibrationBank>
            </ColourCalibration></Layer></PhysicalProperties></T6Model>)"},
        {"small.bin", QByteArray(0x20, 'a')},
        {"large.bin", QByteArray(0x21, 'a')},
    };
    // small.bin fills the 0x20-byte region exactly, so its case can fail only on the missing
    // module; large.bin is one byte over.
    for (const auto& [name, bytes] : files) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    for (const Case& c : cases) {
        const QString path = dir.filePath("units.json");
        // The cases share one path, so the previous content must be cleared or a shorter text
        // would keep the tail of a longer one.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.json);
        // Closing flushes Qt's buffer; otherwise the emulator could open an empty or partial file.
        f.close();
        QProcess p;
        p.start(KEL_DEVICE_EMULATOR, {"--interface", "lo", "--units", path});
        // An emulator that wrongly accepted the file would keep running, so the deadline turns
        // that into a failure instead of a hang.
        ASSERT_TRUE(p.waitForFinished(KelTest::kHangDeadlineMs)) << c.name;
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        // The exit code means something only after a normal exit, so a crash is checked for
        // separately.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << c.name;
        EXPECT_EQ(p.exitCode(), 1) << c.name;
        EXPECT_TRUE(err.contains(c.reason)) << c.name << ": " << qPrintable(err);
    }
}

// The unit file is valid here, so the fault text has to be what ends the run. The exit code is 2,
// where a broken unit file gives 1.
TEST(DeviceEmulatorUnitFile, ABadFlashFaultOnTheCommandLineEndsItBeforeTheNetwork)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile f(dir.filePath("units.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"units": [{"mac": "02:00:00:00:00:01", "devices": [{"typeKey": [1,2,3]}]}]})");
    f.close();
    struct Case {
        // Unit MAC, device, operation, two numbers and the action, passed as a single argument
        // with its spaces. Each case gets one of these wrong; the unit file has device 1 of one
        // unit, so device 7 and the MAC ending in 02 do not exist.
        const char* fault;
        const char* reason;
    };
    const Case cases[] = {
        {"02:00:00:00:00:01 1 erase 0 3 drop", "numbers from 1"},
        {"02:00:00:00:00:01 1 erase 1 3 explode", "delay:MS, drop, twice[:GAP[:HOLD]], fail or corrupt"},
        {"02:00:00:00:00:01 1 flush 1 3 drop", "read, erase, write or any"},
        {"02:00:00:00:00:01 7 read 1 1 drop", "no such device"},
        {"02:00:00:00:00:02 1 read 1 1 drop", "no such unit"},
    };
    for (const Case& c : cases) {
        QProcess p;
        // An interface that does not exist: a good fault would end it only there.
        p.start(KEL_DEVICE_EMULATOR, {"--interface", "kel-no-such-if", "--units", f.fileName(), "--flash-fault", c.fault});
        ASSERT_TRUE(p.waitForFinished(KelTest::kHangDeadlineMs)) << c.fault;
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        EXPECT_EQ(p.exitCode(), 2) << c.fault << ": " << qPrintable(err);
        // The text matters as much as the code: it shows that the fault was refused, and not the
        // missing interface.
        EXPECT_TRUE(err.contains(c.reason)) << c.fault << ": " << qPrintable(err);
    }
}

// A unit given its device-type file holds every feature the type declares, as a real unit does,
// so that a controller's writes of them land: the shipped "Tile 500" (8-byte serial, ranges
// starting at their EncodeMin), beside a value the unit file sets.
TEST(DeviceEmulatorUnitFile, ADeviceHoldsTheFeaturesItsTypeFileDeclares)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root (a network namespace of its own)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile f(dir.filePath("units.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The unit file sets features 0 and 6 itself; the others have to come from the type file,
    // whose path replaces %1.
    f.write(QStringLiteral(R"({"units": [{"mac": "02:00:00:00:00:01", "devices": [{"typeKey": [1,10,1],
        "typeFile": "%1", "features": {"0": "0001", "6": "ffff"}}]}]})")
                .arg(QStringLiteral(KEL_LIBRARY_DIR "/panel_layers.xml"))
                .toUtf8());
    f.close();
    // A new network namespace starts with its loopback down, so the shell brings it up first. The
    // exec then replaces the shell, so the pipes and the wait below deal with the emulator itself.
    // After the script, sh takes the next arguments as $0 and $1.
    QProcess p;
    // Its own network namespace, whose loopback it listens on.
    p.start("unshare", {"--net", "sh", "-c", "ip link set lo up && exec \"$0\" --interface lo --units \"$1\"",
                        KEL_DEVICE_EMULATOR, f.fileName()});
    ASSERT_TRUE(p.waitForStarted(KelTest::kHangDeadlineMs));
    // Both commands are sent at once and wait in the pipe until the emulator reads them. quit
    // makes it end by itself, so the output is complete when the wait returns.
    p.write("state 02:00:00:00:00:01 1\nquit\n");
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(KelTest::kHangDeadlineMs));
    // Both streams are joined so that a failure message also shows any error the emulator printed.
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
    // The list holds no spaces, so the match ends at the next blank or line end.
    const QRegularExpressionMatch state = QRegularExpression(" features=(\\S*)").match(out);
    ASSERT_TRUE(state.hasMatch()) << qPrintable(out);
    const QStringList features = state.captured(1).split(',');
    // Entries are id:value in hex, two digits a byte, so feature 7 is the 8-byte serial. Features
    // 0 and 6 carry the unit file's values, and 10 and 11 start at 1 rather than 0.
    const char* expected[] = {"0:0001", "2:00000000", "5:00", "6:ffff", "7:0000000000000000", "8:00", "9:00",
                              "10:0001", "11:0001"};
    for (const char* feature : expected)
        EXPECT_TRUE(features.contains(QLatin1String(feature))) << feature << " in " << qPrintable(state.captured(1));
    // With every expected entry found above, an equal count proves there is no further feature.
    // The order is not checked.
    EXPECT_EQ(features.size(), int(std::size(expected))) << qPrintable(state.captured(1));
}

} // namespace
