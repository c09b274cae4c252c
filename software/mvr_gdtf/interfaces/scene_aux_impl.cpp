// The small objects of an MVR scene: positions, classes, mapping definitions,
// mappings, sources and UserData providers.

#include "mvr_gdtf/core/check_output.h"
#include "mvr_gdtf/interfaces/interface_support.h"
#include "mvr_gdtf/interfaces/mvr_interfaces.h"
#include "mvr_gdtf/interfaces/scene_obj_impl.h"
#include "mvr_gdtf/mvr/scene_objects.h"

#include <vector>

namespace MvrGdtf {

using namespace SceneData;
using Interfaces::HandOut;
using Interfaces::TextArg;
using Interfaces::ToModel;
using Interfaces::ToValue;

namespace {

// The cast in Model is unchecked, so whoever fills fPtr must have stored an object of type M. An
// unset pointer stays null through the cast, which is what AX_MODEL_OR tests.
template <class I, class M>
class SceneModelImpl : public RefCountedImpl<I>
{
protected:
    M* Model() const { return static_cast<M*>(this->fPtr); }
};

}  // namespace

// Declares `m` in the method that uses it and returns from that method when there is no model. It
// can therefore stand only once in a scope, and the expressions passed to the macros below may
// refer to `m`.
#define AX_MODEL_OR(result)          \
    auto* m = Model();               \
    if (!m) {                        \
        PrintCheckLine("fPtr");      \
        return result;               \
    }
// The returned pointer belongs to the string that `expr` yields, so `expr` has to name a string
// that lives on after the call. Texts that come by value need a kept copy, as in
// CSceneDataProviderImpl.
#define AX_TEXT_GET(Op, expr)        \
    const char* Op() override        \
    {                                \
        AX_MODEL_OR("")              \
        return (expr).GetUtf8Ptr();  \
    }
// `out` is written only when a model is present; with NoObject the caller's variable keeps its old
// content.
#define AX_GET(Op, T, expr)          \
    MvrResult Op(T& out) override    \
    {                                \
        AX_MODEL_OR(MvrResult::NoObject) \
        out = static_cast<T>(expr);  \
        return MvrResult::Ok;        \
    }
// `stmt` works on the names `m` and `value`. Ok means that the statement ran; values are not range
// checked here.
#define AX_SET(Op, T, stmt)          \
    MvrResult Op(T value) override   \
    {                                \
        AX_MODEL_OR(MvrResult::NoObject) \
        stmt;                        \
        return MvrResult::Ok;        \
    }

class CPositionImpl : public SceneModelImpl<IPosition, SceneDataAuxObj>
{
public:
    AX_TEXT_GET(GetName, m->GetName())
    AX_GET(GetGuid, UuidValue, ToValue(m->getGuid().GetUuidObj()))
};

class CClassImpl : public SceneModelImpl<IClass, SceneDataAuxObj>
{
public:
    AX_TEXT_GET(GetName, m->GetName())
    AX_GET(GetGuid, UuidValue, ToValue(m->getGuid().GetUuidObj()))
};

// Sizes come in as uint32_t but are stored and read back as int32_t, so 1920 returns as 1920 and
// the range that survives the round trip ends at 2147483647.
class CMappingDefinitionImpl : public SceneModelImpl<IMappingDefinition, SceneDataMappingDefinitionObj>
{
public:
    AX_TEXT_GET(GetName, m->GetName())
    AX_GET(GetGuid, UuidValue, ToValue(m->getGuid().GetUuidObj()))
    AX_GET(GetSizeX, int32_t, m->GetSizeX())
    AX_GET(GetSizeY, int32_t, m->GetSizeY())
    MvrResult GetSource(ISource** out) override
    {
        AX_MODEL_OR(MvrResult::NoObject)
        return HandOut(m->GetSource(), out);
    }
    AX_GET(GetScaleHandling, int32_t, m->GetScaleHandling())
    AX_SET(SetSizeX, uint32_t, m->SetSizeX(static_cast<int32_t>(value)))
    AX_SET(SetSizeY, uint32_t, m->SetSizeY(static_cast<int32_t>(value)))
    MvrResult SetSource(const char* value, const char* linkedGeometry, uint32_t type) override
    {
        // Value, linked geometry and type are replaced together in one call. The type number is
        // cast to ESourceType without a check.
        AX_MODEL_OR(MvrResult::NoObject)
        m->SetSource(MvrString(TextArg(value)), MvrString(TextArg(linkedGeometry)), static_cast<ESourceType>(type));
        return MvrResult::Ok;
    }
    AX_SET(SetScaleHandling, uint32_t, m->SetScaleHandling(static_cast<EScaleHandlingType>(value)))
};

// A mapping names its definition by GUID only. GetLinkedDef returns that GUID and no object, so
// the caller has to find the matching definition itself.
class CMappingImpl : public SceneModelImpl<IMapping, SceneDataMappingObj>
{
public:
    AX_GET(GetLinkedDef, UuidValue, ToValue(m->GetLinkedDef().GetUuidObj()))
    AX_GET(GetUx, int32_t, m->GetUx())
    AX_GET(GetUy, int32_t, m->GetUy())
    AX_GET(GetOx, int32_t, m->GetOx())
    AX_GET(GetOy, int32_t, m->GetOy())
    AX_GET(GetRz, double, m->GetRz())
    MvrResult SetLinkedDef(const UuidValue& guid) override
    {
        AX_MODEL_OR(MvrResult::NoObject)
        m->SetLinkedDef(SceneDataGUID(ToModel(guid)));
        return MvrResult::Ok;
    }
    AX_SET(SetUx, uint32_t, m->SetUx(static_cast<int32_t>(value)))
    AX_SET(SetUy, uint32_t, m->SetUy(static_cast<int32_t>(value)))
    AX_SET(SetOx, uint32_t, m->SetOx(static_cast<int32_t>(value)))
    AX_SET(SetOy, uint32_t, m->SetOy(static_cast<int32_t>(value)))
    AX_SET(SetRz, double, m->SetRz(value))
};

// Here the three parts of a source are changed one at a time, while
// CMappingDefinitionImpl::SetSource sets them in a single call.
class CSourceImpl : public SceneModelImpl<ISource, SceneDataSourceObj>
{
public:
    AX_TEXT_GET(GetValue, m->GetValue())
    AX_TEXT_GET(GetLinkedGeometry, m->GetLinkedGeometry())
    AX_GET(GetType, int32_t, m->GetType())
    AX_SET(SetValue, const char*, m->SetValue(MvrString(TextArg(value))))
    AX_SET(SetLinkedGeometry, const char*, m->SetLinkedGeometry(MvrString(TextArg(value))))
    AX_SET(SetType, uint32_t, m->SetType(static_cast<ESourceType>(value)))
};

class CSceneDataProviderImpl : public SceneModelImpl<ISceneDataProvider, SceneDataProviderObj>
{
public:
    MvrResult AddKeyValue(const char* key, const char* value) override
    {
        AX_MODEL_OR(MvrResult::NoObject)
        m->AddEntry(MvrString(TextArg(key)), MvrString(TextArg(value)));
        return MvrResult::Ok;
    }
    AX_GET(GetKeyValueCount, size_t, m->GetEntryCount())
    // The model hands keys and values out by value; the texts are kept here
    // per index so that the pointers stay valid.
    const char* GetKeyAt(size_t at) override
    {
        // The bound is checked before Keep runs, so an index past the end gives an empty text and
        // does not grow the cache. With 3 entries, index 2 is the last one served.
        AX_MODEL_OR("")
        if (at >= m->GetEntryCount())
            return "";
        return Keep(fKeys, at, m->GetKeyAt(at));
    }
    const char* GetValueAt(size_t at) override
    {
        AX_MODEL_OR("")
        if (at >= m->GetEntryCount())
            return "";
        return Keep(fValues, at, m->GetValueAt(at));
    }
    AX_TEXT_GET(GetProviderName, m->GetProvider())
    AX_TEXT_GET(GetVersion, m->GetVersion())

private:
    // Stores `text` in the slot for its index and returns a pointer into that slot, because `text`
    // itself may be a temporary that ends with the caller's return statement. Asking for index 2
    // first grows an empty vector to 3 slots; slots 0 and 1 stay empty until they are asked for.
    static const char* Keep(std::vector<MvrString>& texts, size_t at, const MvrString& text)
    {
        if (texts.size() <= at)
            texts.resize(at + 1);
        // Equal text is not assigned again, so a repeated read does not disturb a pointer handed
        // out earlier for this index.
        if (!texts[at].EqualsExactly(text))
            texts[at] = text;
        return texts[at].GetUtf8Ptr();
    }

    // Keys and values have separate caches, so reading the value at an index does not overwrite
    // the key text a caller still holds for it.
    std::vector<MvrString> fKeys;
    std::vector<MvrString> fValues;
};

namespace Interfaces {

void RegisterSceneObjects()
{
    Register<CSceneDataProviderImpl, ISceneDataProvider>();
    Register<CSceneObjImpl, ISceneObj>();
    Register<CSourceImpl, ISource>();
    Register<CSymDefImpl, ISymDef>();
    Register<CClassImpl, IClass>();
    Register<CPositionImpl, IPosition>();
    Register<CMappingDefinitionImpl, IMappingDefinition>();
    Register<CMappingImpl, IMapping>();
    Register<CGeometryReferenceImpl, IGeometryReference>();
}

}  // namespace Interfaces

}  // namespace MvrGdtf

// The helper macros stay in this file: sources may be compiled together in one unit.
#undef AX_MODEL_OR
#undef AX_TEXT_GET
#undef AX_GET
#undef AX_SET
