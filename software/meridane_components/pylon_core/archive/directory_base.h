#pragma once

#include <cstdint>
#include <map>
#include <optional>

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

    // The first number read that is not finite (NaN, or the infinity that stands for "no
    // number"), with the object it was given to. It is kept out of the maps: a NaN key compares
    // equal to every other and would take in the keys read after it. A directory holding one is
    // damaged; whoever opens the show refuses it.
    struct UnusableNumber
    {
        int32_t objectId = 0;
        double number = 0;
    };
    std::optional<UnusableNumber> unusableNumber;
    // The first key read a second time, in either map: only the last entry under it is kept, so
    // the directory as read is not the one the file holds.
    std::optional<double> repeatedKey;

    void write(OutStream &out) const;
    // Inserts into the existing maps, overwriting keys already present.
    void read(InStream &in);

private:
    // False for a number that cannot be a key, which is noted as the directory's damage.
    bool keepUsable(double number, uint32_t objectId);
};

} // namespace Archive
