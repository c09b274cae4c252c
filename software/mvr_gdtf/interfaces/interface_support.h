#pragma once
// Shared pieces of the interface implementations: value conversions between
// the interface records and the models, and the hand-out of child objects.

#include "mvr_gdtf/core/ref_counted.h"
#include "mvr_gdtf/core/transform_matrix.h"
#include "mvr_gdtf/core/value_conversions.h"
#include "mvr_gdtf/interfaces/value_types.h"

#include <memory>
#include <string>

namespace MvrGdtf::Interfaces {

inline SceneData::Uuid ToModel(const UuidValue& v) { return SceneData::Uuid(v.a, v.b, v.c, v.d); }
inline UuidValue ToValue(const SceneData::Uuid& u)
{
    UuidValue v;
    u.GetWords(v.a, v.b, v.c, v.d);
    return v;
}

inline Math::TransformMatrix ToModel(const TransformMatrixValue& v)
{
    Math::TransformMatrix m;
    m.SetRowU(v.ux, v.uy, v.uz);
    m.SetRowV(v.vx, v.vy, v.vz);
    m.SetRowW(v.wx, v.wy, v.wz);
    m.SetOffset(v.ox, v.oy, v.oz);
    return m;
}
inline TransformMatrixValue ToValue(const Math::TransformMatrix& m)
{
    TransformMatrixValue v;
    const Math::Point3D u = m.GetRowU(), vv = m.GetRowV(), w = m.GetRowW(), o = m.GetOffset();
    v.ux = u.x, v.uy = u.y, v.uz = u.z;
    v.vx = vv.x, v.vy = vv.y, v.vz = vv.z;
    v.wx = w.x, v.wy = w.y, v.wz = w.z;
    v.ox = o.x, v.oy = o.y, v.oz = o.z;
    return v;
}

inline SceneData::CieColor ToModel(const CieColorValue& v) { return SceneData::CieColor(v.x, v.y, v.Y); }
inline CieColorValue ToValue(const SceneData::CieColor& c)
{
    CieColorValue v;
    v.x = c.GetX();
    v.y = c.GetY();
    v.Y = c.GetLuminance();
    return v;
}

inline SceneData::GdtfDateTime ToModel(const DateTimeValue& v)
{
    SceneData::GdtfDateTime d;
    d.fYear = v.year, d.fMonth = v.month, d.fDay = v.day;
    d.fHour = v.hour, d.fMinute = v.minute, d.fSecond = v.second;
    return d;
}
inline DateTimeValue ToValue(const SceneData::GdtfDateTime& d)
{
    DateTimeValue v;
    v.year = d.fYear, v.month = d.fMonth, v.day = d.fDay;
    v.hour = d.fHour, v.minute = d.fMinute, v.second = d.fSecond;
    return v;
}

inline std::string TextArg(const char* text) { return text ? std::string(text) : std::string(); }

// The model object behind an interface object of this library; null for an
// object that wraps nothing or that is not one of ours.
template <class M, class I>
M* ModelOf(I* object)
{
    M* model = nullptr;
    if (object)
        RefCountedImpl<I>::GetPointer(object, model);
    return model;
}

template <class T>
T* Raw(const std::unique_ptr<T>& p)
{
    return p.get();
}
template <class T>
T* Raw(T* p)
{
    return p;
}

// Lets a kind of interface object learn more from its model than the pointer.
inline void AfterHandOut(IRefCounted*, const void*) {}

// Stores a fresh interface object over `model` in `out`, releasing what `out`
// held. An id nobody serves leaves `out` empty and still counts as success.
template <class I, class M>
MvrResult HandOut(M* model, I** out)
{
    if (!out)
        return MvrResult::InvalidArgument;
    void* created = nullptr;
    const MvrResult r = CreateObjectByIid(I::kIid, &created);
    if (r == MvrResult::UnknownInterface) {
        if (*out)
            (*out)->Release();
        *out = nullptr;
        return MvrResult::Ok;
    }
    if (r != MvrResult::Ok)
        return r;
    if (!created)
        return MvrResult::CreateFailed;
    I* object = static_cast<I*>(created);
    if (auto* impl = dynamic_cast<RefCountedImpl<I>*>(object))
        impl->SetPointer(const_cast<void*>(static_cast<const void*>(model)));
    AfterHandOut(object, model);
    if (*out)
        (*out)->Release();
    *out = object;
    return MvrResult::Ok;
}

// Registers every interface object of this layer with the factory (once).
void RegisterInterfaceObjects();
void RegisterSceneObjects();
void RegisterGdtfFixtureObjects();
void RegisterGdtfGeometryObjects();
void RegisterGdtfDmxObjects();
void RegisterGdtfElementObjects();
void RegisterUtilityObjects();
void RegisterMediaRessourceVectorObjects();

template <class Impl, class I>
void Register()
{
    RegisterInterface(
        I::kIid, []() -> IRefCounted* { return static_cast<I*>(new Impl()); },
        [](IRefCounted* object) -> const void* { return static_cast<I*>(object); });
}

}  // namespace MvrGdtf::Interfaces
