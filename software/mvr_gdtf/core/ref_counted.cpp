/*
 * Keeps the table from interface ids to creators that the object factory uses. An area registers a
 * creator and a cast, and CreateObjectByIid looks them up to make an object.
 */
#include "mvr_gdtf/core/ref_counted.h"

#include "mvr_gdtf/core/check_output.h"

#include <cstring>
#include <ostream>
#include <functional>
#include <unordered_map>

namespace MvrGdtf {

std::ostream& operator<<(std::ostream& os, MvrResult result) { return os << result.value; }

void PrintRefCountCheck() { PrintCheckLine("fRefCnt > 0"); }

namespace {

struct Registration
{
    InterfaceId iid;
    ObjectCreator create;
    const void* (*cast)(IRefCounted*);
};

struct IidHash
{
    // The factor keeps equal halves from cancelling: 5 and 5 give 5 ^ 155 = 158, not 0.
    size_t operator()(const InterfaceId& iid) const { return std::hash<uint64_t>()(iid.Low() ^ (iid.High() * 31)); }
};

// Every XML node handed out is made through the factory, so the lookup is a table.
std::unordered_map<InterfaceId, Registration, IidHash>& Registry()
{
    static std::unordered_map<InterfaceId, Registration, IidHash> registry;
    return registry;
}

}  // namespace

bool RegisterInterface(const InterfaceId& iid, ObjectCreator creator, const void* (*cast)(IRefCounted*))
{
    // emplace keeps an existing entry, so a second registration of an id returns false and changes
    // nothing.
    return Registry().emplace(iid, Registration{iid, creator, cast}).second;
}

void EnsureCoreInterfacesRegistered();

MvrResult CreateObjectByIid(const InterfaceId& iid, void** out)
{
    if (!out)
        return MvrResult::NoObject;
    EnsureCoreInterfacesRegistered();
    const auto found = Registry().find(iid);
    if (found == Registry().end())
        return MvrResult::UnknownInterface;
    IRefCounted* object = found->second.create();
    // RefCountedImpl starts at zero, so this is the caller's one reference.
    object->AddRef();
    *out = const_cast<void*>(found->second.cast(object));
    return MvrResult::Ok;
}

}  // namespace MvrGdtf
