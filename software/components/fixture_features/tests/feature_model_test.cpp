/*
 * Exercises a table model that turns the raw feature bytes of the selected devices into one row
 * per shared feature, and turns an edit back into bytes for each device. A test subclass answers
 * the model's queries from a map of devices and records its writes in a list. The tests choose
 * devices, call rebuild(), then read or edit the value column and compare the recorded writes.
 * Bytes changed directly in the map are picked up by refreshValues(). Two device types carry
 * like-named features under different ids, encodings and sizes, so merging and converting are both
 * put to work.
 */
#include "fixture_features/features/abstract_fixture_feature_model.h"

#include "show_objects/fixture_library/fixture_library.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <map>

namespace {

const FixtureTypeKey kTypeA{4, 1, 1, 0};
const FixtureTypeKey kTypeB{4, 1, 2, 0};

// One recorded write. Equality covers device, feature and bytes, so comparing whole vectors also
// checks how many writes came and in what order.
struct Write
{
    uint32_t node;
    uint8_t feature;
    QByteArray bytes;
    bool operator==(const Write &o) const { return node == o.node && feature == o.feature && bytes == o.bytes; }
};

// GoogleTest prints mismatches through this operator. The feature id is cast to int because a
// uint8_t would print as a character, and the bytes go out in hex so that padding zeros stay
// visible: bytes 02 00 for feature 20 of device 5 print as 5/20/0200.
std::ostream &operator<<(std::ostream &out, const Write &w)
{
    return out << w.node << "/" << int(w.feature) << "/" << w.bytes.toHex().constData();
}

// Devices held in the test: a type and feature bytes per device id.
class TestFeatureModel : public AbstractFixtureFeatureModel
{
public:
    struct Device
    {
        FixtureTypeKey type;
        std::map<uint8_t, QByteArray> values;
    };

    FixtureTypeKey nodeTypeKey(uint32_t nodeId) const override
    {
        const auto it = devices.find(nodeId);
        return it == devices.end() ? FixtureTypeKey() : it->second.type;
    }
    std::optional<QByteArray> nodeFeatureValue(uint32_t nodeId, uint8_t featureId) const override
    {
        const auto it = devices.find(nodeId);
        if (it == devices.end() || it->second.values.count(featureId) == 0)
            return std::nullopt;
        return it->second.values.at(featureId);
    }
    // Records the write and reports success, but leaves the bytes in devices as they were. A test
    // that needs a device to report something new has to change the map itself.
    bool writeNodeFeature(uint32_t nodeId, uint8_t featureId, const QByteArray &bytes) override
    {
        writes.push_back({nodeId, featureId, bytes});
        return true;
    }

    std::map<uint32_t, Device> devices;
    std::vector<Write> writes;
};

// Sets no range limits, so a Type_RANGE feature built here keeps the defaults of FixtureFeature;
// range() fills them in. Access 1 makes a feature editable and 0 read-only, as the Temperature
// checks show.
FixtureFeature feature(uint8_t id, const char *name, int32_t type, uint16_t bytes, uint16_t access = 1)
{
    FixtureFeature f;
    f.id = id;
    f.name = QString::fromLatin1(name);
    f.type = type;
    f.encodeByteCount = bytes;
    f.access = access;
    return f;
}

// Fills both lookups, raw value to label and label to raw value, which must mirror each other. The
// name is fixed to Mode, so that features 10 and 20 meet in one row despite their ids.
FixtureFeature discrete(uint8_t id, uint16_t bytes, std::initializer_list<std::pair<int32_t, const char *>> labels)
{
    FixtureFeature f = feature(id, "Mode", FixtureFeature::Type_DISCRETE, bytes);
    for (const auto &l : labels) {
        f.enumLabels.insert(l.first, QString::fromLatin1(l.second));
        f.enumValues.insert(QString::fromLatin1(l.second), l.first);
    }
    return f;
}

// Both scales start at 0, so a raw value v stands for v x rangeMax / encodeMax. With 100 and 255,
// a raw 102 reads as 40.
FixtureFeature range(uint8_t id, int64_t rangeMax, int64_t encodeMax, uint16_t bytes)
{
    FixtureFeature f = feature(id, "Level", FixtureFeature::Type_RANGE, bytes);
    f.rangeMin = 0;
    f.rangeMax = rangeMax;
    f.encodeMin = 0;
    f.encodeMax = encodeMax;
    return f;
}

Pylon::bitvector selection(std::initializer_list<uint64_t> ids)
{
    Pylon::bitvector bits(64);
    for (uint64_t id : ids)
        bits.set(id);
    return bits;
}

class FeatureModelTest : public ::testing::Test
{
protected:
    // Device 3 is of type A and device 5 of type B. Their values agree in some rows and differ in
    // others: both show Mode On and Name ab, while Level reads 100 against 255 and the addresses
    // end in 1 and 2.
    void SetUp() override
    {
        FixtureTemplate a;
        a.typeKey = kTypeA;
        a.name = QStringLiteral("A");
        a.features = {discrete(10, 1, {{0, "Off"}, {1, "On"}, {2, "Auto"}}),
                      range(11, 100, 255, 1),
                      feature(12, "Name", FixtureFeature::Type_LABEL, 4),
                      feature(13, "Address", FixtureFeature::Type_IP_ADDRESS, 4),
                      feature(14, "Mask", FixtureFeature::Type_SUBNET_MASK, 4),
                      feature(15, "Firmware", FixtureFeature::Type_VERSION, 4),
                      feature(16, "Temperature", FixtureFeature::Type_RANGE, 1, 0),
                      feature(17, "OnlyA", FixtureFeature::Type_LABEL, 4)};
        FixtureTemplate b;
        b.typeKey = kTypeB;
        b.name = QStringLiteral("B");
        // The same features under other ids, other encodings and other choices.
        b.features = {discrete(20, 2, {{0x100, "On"}, {0x200, "Auto"}, {0x300, "Blink"}}),
                      range(21, 255, 65535, 2),
                      feature(22, "Name", FixtureFeature::Type_LABEL, 6),
                      feature(23, "Address", FixtureFeature::Type_IP_ADDRESS, 4),
                      feature(24, "Mask", FixtureFeature::Type_SUBNET_MASK, 4)};
        library.addShowTemplate(a, 280);
        library.addShowTemplate(b, 280);
        model.setFixtureLibrary(&library);
        model.devices[3] = {kTypeA, {{10, "\x01"}, {11, QByteArray(1, char(255))}, {12, QByteArray("ab\0\0", 4)},
                                     {13, QByteArray("\x0a\x00\x00\x01", 4)}, {14, QByteArray("\xff\xff\xff\x00", 4)},
                                     {15, "\x01\x02\x03\x00"}, {16, "\x20"}, {17, "only"}}};
        model.devices[5] = {kTypeB, {{20, QByteArray("\x01\x00", 2)}, {21, QByteArray(2, char(0xFF))},
                                     {22, QByteArray("ab\0\0\0\0", 6)}, {23, QByteArray("\x0a\x00\x00\x02", 4)},
                                     {24, QByteArray("\xff\xff\xff\x00", 4)}}};
    }

    // Finds a row by the name in column 0, so the tests do not depend on the order of the rows.
    // Returns -1 when no row has the name, and the first match when several do.
    int rowOf(const QString &name) const
    {
        for (int r = 0; r < model.rowCount(); ++r)
            if (model.index(r, 0).data().toString() == name)
                return r;
        return -1;
    }
    QVariant shown(const char *name) const { return model.index(rowOf(name), 1).data(); }

    // Members are destroyed in reverse order: first the tester, then the model it watches, then
    // the library whose address the model was given. Keep this order when adding members.
    FixtureLibrary library;
    TestFeatureModel model;
    // Follows the model's signals through each test and aborts the program on a breach of the item
    // model contract, so tests that look only at values check this as well.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(FeatureModelTest, OneDeviceListsItsFeaturesButNoVersion)
{
    model.rebuild(selection({3}));
    EXPECT_EQ(model.rowCount(), 7) << "the Version feature has no row";
    EXPECT_EQ(rowOf("Firmware"), -1);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Feature"));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Value"));
    EXPECT_EQ(shown("Mode").toString(), QStringLiteral("On"));
    EXPECT_EQ(shown("Level").toLongLong(), 100);
    EXPECT_EQ(shown("Name").toString(), QStringLiteral("ab"));
    EXPECT_EQ(shown("Address").toString(), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(shown("Mask").toString(), QStringLiteral("255.255.255.0"));

    // A read-only feature is listed but cannot be edited.
    const QModelIndex temperature = model.index(rowOf("Temperature"), 1);
    // 33 is ItemIsSelectable (1) plus ItemIsEnabled (32); an editable cell adds ItemIsEditable (2)
    // and gives 35.
    EXPECT_EQ(int(model.flags(temperature)), 33);
    EXPECT_FALSE(model.data(temperature, Qt::EditRole).isValid());
    EXPECT_FALSE(model.setData(temperature, 5));
    EXPECT_EQ(int(model.flags(model.index(rowOf("Level"), 1))), 35);
    EXPECT_EQ(int(model.flags(model.index(rowOf("Level"), 0))), 33);
    EXPECT_TRUE(model.data(model.index(rowOf("Level"), 1), Qt::EditRole).canConvert<RangeFeatureData>());
    EXPECT_TRUE(model.writes.empty());
}

TEST_F(FeatureModelTest, DevicesOfTwoTypesShareWhatBothHave)
{
    model.rebuild(selection({3, 5}));
    EXPECT_EQ(model.rowCount(), 5) << "OnlyA and the read-only Temperature belong to one type";
    // Raw 1 on device 3 and raw 0x0100 on device 5 both mean On, so values are compared after
    // decoding and not as bytes.
    EXPECT_EQ(shown("Mode").toString(), QStringLiteral("On"));
    EXPECT_FALSE(shown("Level").isValid()) << "100 and 255 disagree";
    EXPECT_EQ(shown("Name").toString(), QStringLiteral("ab"));
    EXPECT_EQ(shown("Address").toString(), QStringLiteral("0.0.0.0")) << "addresses disagree";

    const QVariant edit = model.data(model.index(rowOf("Mode"), 1), Qt::EditRole);
    ASSERT_TRUE(edit.canConvert<DiscreteFeatureData>());
    const DiscreteFeatureData mode = edit.value<DiscreteFeatureData>();
    QStringList choices;
    for (const auto &label : mode.labels)
        choices << label.first;
    EXPECT_EQ(choices, (QStringList{"Auto", "On"})) << "only the labels both enumerations have";

    // Each device gets its own raw value, feature id and byte count.
    ASSERT_TRUE(model.setData(model.index(rowOf("Mode"), 1), QStringLiteral("Auto")));
    // Auto is 2 in one byte for device 3, and 0x0200 in two bytes, high byte first, for device 5.
    EXPECT_EQ(model.writes, (std::vector<Write>{{3, 10, "\x02"}, {5, 20, QByteArray("\x02\x00", 2)}}));
    // The test devices still hold their old bytes, so this value comes from the edit.
    EXPECT_EQ(shown("Mode").toString(), QStringLiteral("Auto"));

    // The range offers the union and clamps per device.
    const RangeFeatureData level = model.data(model.index(rowOf("Level"), 1), Qt::EditRole).value<RangeFeatureData>();
    EXPECT_EQ(level.minimum, 0);
    EXPECT_EQ(level.maximum, 255);
    model.writes.clear();
    // 200 is above the maximum of 100 for device 3 and is clamped there. Device 5 takes it as it
    // is: 65535 / 255 is 257, and 200 x 257 is 51400, or 0xC8C8.
    ASSERT_TRUE(model.setData(model.index(rowOf("Level"), 1), 200));
    // 2.55 x 100 comes out just below 255 in double precision and is floored; the
    // device still reads 254 back as 100.
    EXPECT_EQ(model.writes, (std::vector<Write>{{3, 11, QByteArray(1, char(254))},
                                                {5, 21, QByteArray("\xC8\xC8", 2)}}));

    // A label is cut or padded to each device's byte count.
    model.writes.clear();
    ASSERT_TRUE(model.setData(model.index(rowOf("Name"), 1), QStringLiteral("wall")));
    EXPECT_EQ(model.writes, (std::vector<Write>{{3, 12, "wall"}, {5, 22, QByteArray("wall\0\0", 6)}}));
    model.writes.clear();
    ASSERT_TRUE(model.setData(model.index(rowOf("Name"), 1), QStringLiteral("stage left")));
    EXPECT_EQ(model.writes, (std::vector<Write>{{3, 12, "stag"}, {5, 22, "stage "}}));
}

TEST_F(FeatureModelTest, AddressesAndMasksAreCheckedBeforeAnyWrite)
{
    model.rebuild(selection({3}));
    const QModelIndex mask = model.index(rowOf("Mask"), 1);
    const struct
    {
        QVariant value;
        bool accepted;
    } cases[] = {
        {QStringLiteral("255.255.255.0"), true}, {qint64(0xFFFF0000u), true},   {QStringLiteral("255.255.255.254"), true},
        {QStringLiteral("255.0.255.0"), false},  {QStringLiteral("0.0.0.0"), false}, {QStringLiteral("255.255.255.255"), false},
        {QStringLiteral("255.255.256.0"), false}, {QStringLiteral("mask"), false},   {QVariant(), false},
    };
    for (const auto &c : cases) {
        model.writes.clear();
        EXPECT_EQ(model.setData(mask, c.value), c.accepted) << qPrintable(c.value.toString());
        EXPECT_EQ(model.writes.size(), c.accepted ? 1u : 0u) << qPrintable(c.value.toString());
    }
    model.writes.clear();
    ASSERT_TRUE(model.setData(model.index(rowOf("Address"), 1), QStringLiteral("192.168.1.20")));
    EXPECT_EQ(model.writes, (std::vector<Write>{{3, 13, QByteArray("\xC0\xA8\x01\x14", 4)}}));
    EXPECT_EQ(shown("Address").toString(), QStringLiteral("192.168.1.20"));
}

TEST_F(FeatureModelTest, RefusedEditsChangeNothing)
{
    model.rebuild(selection({3}));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    const QModelIndex level = model.index(rowOf("Level"), 1);
    EXPECT_FALSE(model.setData(level, QStringLiteral("loud"))) << "not a number";
    // 5 is a valid level. What is refused here is the role, then the name column, then the invalid
    // index.
    EXPECT_FALSE(model.setData(level, 5, Qt::DisplayRole));
    EXPECT_FALSE(model.setData(model.index(rowOf("Level"), 0), 5));
    EXPECT_FALSE(model.setData(QModelIndex(), 5));
    EXPECT_FALSE(model.setData(model.index(rowOf("Mode"), 1), QVariant::fromValue(QPoint(1, 2))));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(model.writes.empty());
    EXPECT_EQ(shown("Level").toLongLong(), 100);
}

TEST_F(FeatureModelTest, EmptyRangeShowsAndWritesNothing)
{
    // Three ways to have no span to scale over: the value range is 0 to 0, the encoding is 0 to 0,
    // or the limits were not set by the helper. Scaling across an empty span would divide by zero.
    FixtureTemplate flat;
    flat.typeKey = {4, 1, 3, 0};
    flat.name = QStringLiteral("Flat");
    flat.features = {range(30, 0, 255, 1), range(31, 100, 0, 1), feature(32, "Unset", FixtureFeature::Type_RANGE, 1)};
    flat.features[2].access = 1;
    library.addShowTemplate(flat, 280);
    model.devices[7] = {flat.typeKey, {{30, "\x10"}, {31, "\x10"}, {32, "\x10"}}};
    model.rebuild(selection({7}));
    // Two features of this type are both named Level and still get a row each, so features of one
    // type are not merged by name. The loop goes by row number for that reason, as rowOf() would
    // find just the first.
    ASSERT_EQ(model.rowCount(), 3);
    for (int r = 0; r < 3; ++r) {
        EXPECT_FALSE(model.index(r, 1).data().isValid()) << r;
        // The edit is reported as taken although nothing is written, unlike the refused edits,
        // which return false.
        EXPECT_TRUE(model.setData(model.index(r, 1), 50));
    }
    EXPECT_TRUE(model.writes.empty());
}

TEST_F(FeatureModelTest, SelectionChangesResetTheTableOnlyWhenDifferent)
{
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.rebuild(selection({3, 5}));
    model.rebuild(selection({3, 5}));
    EXPECT_EQ(reset.count(), 1) << "the same devices again keep the table and its editors";
    model.rebuild(selection({}));
    EXPECT_EQ(reset.count(), 2);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 0);
    model.rebuild(selection({9})); // a device that does not exist restricts nothing
    EXPECT_EQ(model.rowCount(), 0);
    model.rebuild(selection({5, 9}));
    // All five features of type B stay, because device 9 is left out of the comparison instead of
    // emptying it.
    EXPECT_EQ(model.rowCount(), 5);
}

TEST_F(FeatureModelTest, RefreshSignalsOnlyTheValuesThatChanged)
{
    model.rebuild(selection({3, 5}));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.refreshValues();
    EXPECT_EQ(changed.count(), 0);

    model.devices[5].values[21] = QByteArray("\x28\x28", 2); // 10280 of 65535 -> 40 of 255
    model.devices[3].values[11] = QByteArray(1, char(102));    // 102 of 255 -> 40 of 100
    model.devices[3].values[12] = QByteArray("cd\0\0", 4);
    model.refreshValues();
    // Three values changed, but two of them belong to the Level row, so two rows signal.
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(shown("Level").toLongLong(), 40) << "the devices agree now";
    EXPECT_FALSE(shown("Name").isValid()) << "cd against ab";
    // The first two arguments of dataChanged are the top left and bottom right cells. As they are
    // equal, the signal covers a single cell in the value column.
    const QModelIndex first = changed[0][0].value<QModelIndex>();
    EXPECT_EQ(first.column(), 1);
    EXPECT_EQ(first, changed[0][1].value<QModelIndex>());

    // When the first device of the row has no value, the row shows none.
    model.devices[3].values.erase(12);
    model.devices[5].values[22] = QByteArray("cd\0\0\0\0", 6);
    model.refreshValues();
    EXPECT_FALSE(shown("Name").isValid());
    model.devices[3].values[12] = QByteArray("cd\0\0", 4);
    model.refreshValues();
    EXPECT_EQ(shown("Name").toString(), QStringLiteral("cd"));
}

} // namespace
