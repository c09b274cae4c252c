/*
 * Declares four streamable records, each an ObjectBase with its own type id, read, write and
 * clone. DmxControl builds on ObsoleteControl and adds channels and a range, while
 * ObsoleteControl2 stands alone with a guid and the ids of what it controls. The member defaults
 * matter when reading, since fields absent from an old stream keep them.
 */
#pragma once
// Classes of an older remote-control model, kept only so that old shows open.
// The show set-up step deletes them after reading.

#include "show_objects/objects/stream_support/stream.h"

namespace ShowObjects {

class ObsoleteVariable : public ObjectBase {
public:
    void read(InStream& in) override;
    void write(OutStream& out) const override;
    int32_t typeId() const override;
    std::unique_ptr<ObjectBase> clone() const override { return cloneObject(*this); }

    QString userName;
    uint32_t controlId = 0xFFFFFFFF;
    int16_t type = 0;
    uint16_t negMaxOffset = 0;
    uint16_t posMaxOffset = 0;
    uint32_t value = 0;  // not stored

    // value takes no part, so two variables that differ only there are equal.
    bool operator==(const ObsoleteVariable& o) const
    {
        return userName == o.userName && controlId == o.controlId && type == o.type && negMaxOffset == o.negMaxOffset
            && posMaxOffset == o.posMaxOffset;
    }
};

class ObsoleteControl : public ObjectBase {
public:
    void read(InStream& in) override;
    void write(OutStream& out) const override;
    int32_t typeId() const override;
    std::unique_ptr<ObjectBase> clone() const override { return cloneObject(*this); }

    QString name;
};

// Inherits only the name; its stream content wraps the ObsoleteControl part in a separate tag.
class DmxControl : public ObsoleteControl {
public:
    void read(InStream& in) override;
    void write(OutStream& out) const override;
    int32_t typeId() const override;
    // Overridden again so that cloneObject receives a DmxControl and not just an ObsoleteControl
    // reference.
    std::unique_ptr<ObjectBase> clone() const override { return cloneObject(*this); }

    uint16_t channel = 0xFFFF;
    uint16_t highChannel = 0xFFFF;
    uint16_t startRange = 0;
    uint16_t endRange = 255;

    bool operator==(const DmxControl& o) const
    {
        return name == o.name && channel == o.channel && highChannel == o.highChannel && startRange == o.startRange
            && endRange == o.endRange;
    }
};

class ObsoleteControl2 : public ObjectBase {
public:
    void read(InStream& in) override;
    void write(OutStream& out) const override;
    int32_t typeId() const override;
    std::unique_ptr<ObjectBase> clone() const override { return cloneObject(*this); }

    QUuid guid;
    QString name;
    uint16_t type = 0;
    // Read only from version 92 on, and stored as a single byte.
    int32_t input = 0;
    uint16_t channel = 0;
    uint16_t highChannel = 0;
    uint32_t controlledArrayId = 0;
    uint32_t controlledObjectId = 0;
    uint16_t negMaxOffset = 0;
    uint16_t posMaxOffset = 0;
    uint64_t liveValue = 0;  // not stored
    // This field and the next two are read only from version 40 on.
    uint16_t constructNumber = 0;
    float constructOffset = 0;
    uint8_t axis = 0;

    bool operator==(const ObsoleteControl2& o) const;
};

}  // namespace ShowObjects
