#pragma once

#include <cstdint>
#include <map>

namespace Archive {

class InStream;
class OutStream;

// Two-way map between user-visible numbers and the object ids of one array.
class DirectoryBase
{
public:
    DirectoryBase() = default;
    virtual ~DirectoryBase();

    // Keeping the two maps in step is the business of the editing operations.
    std::map<double, int32_t> map;
    std::map<int32_t, double> reverseMap;

    void write(OutStream &out) const;
    // Inserts into the existing maps, overwriting keys already present.
    void read(InStream &in);
};

} // namespace Archive
