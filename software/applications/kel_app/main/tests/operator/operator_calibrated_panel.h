#pragma once

// A wall of one calibrated two-module panel and emulated units holding its banks, as the cases
// of the Fixture Adjuster and of the waits on its store share them: the panel's type in the
// program's library, each module's factory bank made by the outside bank writer from a seed of
// its own, the adjuster reading the panel, and the outside bank reader's verdict on what a
// module's flash holds after a store.

#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>

class QPushButton;

namespace Operator {

class EmulatedDevices;
struct WallShow;

class CalibratedPanel
{
public:
    // Fixture 1's panel (device 1 of kUnit, numbered 1) and a spare of its type numbered 9 on a
    // unit of its own.
    static constexpr char kUnit[] = "02:00:00:00:0c:01";
    static constexpr char kSpare[] = "02:00:00:00:0c:02";
    static constexpr int kEntries = 64 * 32 / 2;

    // Of the test type unless `shippedType` (the shipped calibrated type).
    explicit CalibratedPanel(bool shippedType = false);
    CalibratedPanel(const CalibratedPanel &) = delete;
    CalibratedPanel &operator=(const CalibratedPanel &) = delete;

    static QString testTypeFile();
    QString typeFile() const;
    // A file of the case's own, in a folder that goes with the object.
    QString filePath(const QString &name) const { return m_files.filePath(name); }

    // `wall` made one panel of the type; the test type put in the program's user library first
    // (gtest assertions inside).
    void describeWall(WallShow &wall);
    // The adjuster left (what was read but never stored is not stored), the show closed and the
    // test type taken out of the library again.
    void leave();

    // The units started with their banks; false with `skip` set where the bank tools are
    // missing, with a failure added where they fail.
    bool startDevices(EmulatedDevices &devices, QString &skip);
    // The adjuster opened and the panel of `fixture` clicked: true once its banks are read.
    bool adjustPanel(uint32_t fixture);
    // The adjuster's "Store to Fixtures" (null when the adjuster is missing).
    static QPushButton *storeButton();
    // Fixture 1 linked to the panel, its banks read, Red 90 typed and its preview over, and every
    // flash request of the store to come answered 150 ms late: Store to Fixtures is ready to be
    // clicked (gtest assertions inside).
    void readySlowStoreOfRed90(EmulatedDevices &devices);

    QString bankFile(int seed) const;
    // The verdict of the outside bank reader on a module's field adjusted bank, saved from the
    // emulator's flash: does it hold the factory bank of `seed` with `levels` applied.
    QString fieldBankVerdict(EmulatedDevices &devices, const char *unit, int module, int seed, const QString &levels);
    // The same verdict, unadjusted levels, as its fields ("valid", "metadata", "coefficients").
    QJsonObject fieldAdjustedAgainst(EmulatedDevices &devices, const char *unit, int module, int seed);
    // The bank `unit`'s panel runs, as its state reports it ("Factory", "FieldAdjusted", ...).
    static QString runningBank(EmulatedDevices &devices, const char *unit = kUnit);

private:
    bool m_shipped;
    QTemporaryDir m_files;
};

} // namespace Operator
