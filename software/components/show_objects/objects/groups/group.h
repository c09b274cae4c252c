#pragma once
#include "show_objects/objects/stream_support/stream.h"

#include <QVector>

namespace ShowObjects {

// Fixtures handled as one unit; bit n of the set is fixture n of array 1.
class Group : public ObjectBase {
public:
    Group();
    explicit Group(const Pylon::bitvector& fixtures);

    void read(InStream& in) override;
    void write(OutStream& out) const override;
    int32_t typeId() const override;
    std::unique_ptr<ObjectBase> clone() const override { return cloneObject(*this); }

    bool addFixture(uint32_t id);
    bool addFixtures(const Pylon::bitvector& set);
    bool removeFixture(uint32_t id);
    bool removeFixtures(const Pylon::bitvector& set);

    QString name;
    Archive::RGBColour colour{0, 0, 0, 255};
    bool anchorLocked = false;
    bool locked = false;
    Pylon::bitvector fixtureIds;

    bool operator==(const Group& o) const;
};

// The order in which groups are listed.
class GroupList : public ObjectBase {
public:
    void read(InStream& in) override;
    void write(OutStream& out) const override;
    int32_t typeId() const override;
    std::unique_ptr<ObjectBase> clone() const override { return cloneObject(*this); }

    QVector<uint32_t> list;
    bool operator==(const GroupList& o) const { return list == o.list; }
};

// Sizes a set to exactly the 2000 fixtures of a show, keeping the bits below.
void resizeToFixtureSet(Pylon::bitvector& set);
// Sets in the fixture set the fixture of every set layer bit (index / 20).
void fixturesOfLayerBits(const Pylon::bitvector& layers, Pylon::bitvector& fixtures);
inline uint64_t layerBitIndex(uint32_t fixture, uint32_t layer) { return uint64_t(fixture) * 20 + layer; }
inline uint32_t layerBitIndexFixture(uint64_t index) { return uint32_t(index / 20); }
inline uint32_t layerBitIndexLayer(uint64_t index) { return uint32_t(index % 20); }

}  // namespace ShowObjects
