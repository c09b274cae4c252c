#pragma once

#include <cstdint>
#include <memory>

namespace Archive {

class InStream;
class OutStream;

using ArrayId = uint32_t;
using ObjectId = uint32_t;

constexpr int32_t INVALID_OBJECT = -1;

// Base of every persistent show object. Objects are never changed in place once
// committed: a change works on a clone (see ChangeContext).
class ObjectBase
{
public:
    ObjectBase() = default;
    virtual ~ObjectBase();

    virtual void read(InStream &in);
    virtual void write(OutStream &out) const;
    virtual int32_t typeId() const;
    // A new copy; show classes give the copy object id -1 and the archive sets the
    // id where it needs one.
    virtual std::unique_ptr<ObjectBase> clone() const;

    int32_t objectId() const { return m_objectId; }
    void setObjectId(int32_t id) { m_objectId = id; }

protected:
    ObjectBase(const ObjectBase &) = default;
    ObjectBase &operator=(const ObjectBase &) = default;

private:
    int32_t m_objectId = INVALID_OBJECT;
};

} // namespace Archive
