#include "mvr_gdtf/core/ref_counted.h"

#include "mvr_gdtf/core/check_output.h"

#include <cstring>
#include <ostream>
#include <vector>

namespace MvrGdtf {

std::ostream& operator<<(std::ostream& os, MvrResult result) { return os << result.value; }

uint64_t InterfaceId::Low() const
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | bytes[i];
    return v;
}

uint64_t InterfaceId::High() const
{
    uint64_t v = 0;
    for (int i = 15; i >= 8; --i)
        v = (v << 8) | bytes[i];
    return v;
}

void PrintRefCountCheck() { PrintCheckLine("fRefCnt > 0"); }

namespace {

struct Registration
{
    InterfaceId iid;
    ObjectCreator create;
    const void* (*cast)(IRefCounted*);
};

std::vector<Registration>& Registry()
{
    static std::vector<Registration> registry;
    return registry;
}

}  // namespace

bool RegisterInterface(const InterfaceId& iid, ObjectCreator creator, const void* (*cast)(IRefCounted*))
{
    for (const auto& r : Registry())
        if (r.iid == iid)
            return false;
    Registry().push_back({iid, creator, cast});
    return true;
}

void EnsureCoreInterfacesRegistered();

MvrResult CreateObjectByIid(const InterfaceId& iid, void** out)
{
    if (!out)
        return MvrResult::NoObject;
    EnsureCoreInterfacesRegistered();
    for (const auto& r : Registry()) {
        if (r.iid == iid) {
            IRefCounted* object = r.create();
            object->AddRef();
            *out = const_cast<void*>(r.cast(object));
            return MvrResult::Ok;
        }
    }
    return MvrResult::UnknownInterface;
}

}  // namespace MvrGdtf
