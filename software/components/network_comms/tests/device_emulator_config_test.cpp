// The device emulator refuses a broken unit file with a clear reason before it touches
// the network.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(DeviceEmulatorUnitFile, BrokenFilesAreRefusedWithTheirReason)
{
    struct Case {
        const char* name;
        const char* json;
        const char* reason;
    };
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
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case& c : cases) {
        const QString path = dir.filePath("units.json");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.json);
        f.close();
        QProcess p;
        p.start(KEL_DEVICE_EMULATOR, {"--interface", "lo", "--units", path});
        ASSERT_TRUE(p.waitForFinished(10000)) << c.name;
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << c.name;
        EXPECT_EQ(p.exitCode(), 1) << c.name;
        EXPECT_TRUE(err.contains(c.reason)) << c.name << ": " << qPrintable(err);
    }
}

} // namespace
