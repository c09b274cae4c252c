#pragma once
#include "show_objects/objects/archive_seam/stream.h"

#include "pylon_core/archive/directory_base.h"

namespace ShowObjects {

// A numbering directory stored as an archive object (fixture numbers, and the
// two directories of the obsolete classes that old shows hold).
template <int32_t Code>
class ArchiveDirectory : public ObjectBase, public Archive::DirectoryBase {
public:
    void read(InStream& in) override
    {
        readBaseObject(in, *this);
        in.beginTag(TypeCode::DirectoryBase, QStringLiteral("directory"));
        map.clear();
        reverseMap.clear();
        DirectoryBase::read(in);
        in.endTag(TypeCode::DirectoryBase);
        in.checkStatus();
    }
    void write(OutStream& out) const override
    {
        writeBaseObject(out, *this);
        out.beginTag(TypeCode::DirectoryBase, QStringLiteral("directory"), true);
        DirectoryBase::write(out);
        out.endTag(TypeCode::DirectoryBase);
        out.checkStatus();
    }
    int32_t typeId() const override { return Code; }
    std::unique_ptr<ObjectBase> clone() const override { return cloneObject(*this); }

    bool operator==(const ArchiveDirectory& o) const { return map == o.map && reverseMap == o.reverseMap; }
};

using FixtureDirectory = ArchiveDirectory<105>;
using ObsoleteControlDirectory = ArchiveDirectory<109>;
using ObsoleteVariableDirectory = ArchiveDirectory<111>;

}  // namespace ShowObjects
