/*
 * Gives the interface objects their common plumbing: GdtfElementImpl turns the stored pointer into
 * a typed element, and the MG_ macros generate whole override methods inside a class derived from
 * it. A generated method first fetches the element and leaves with NoObject, or an empty or null
 * result, when the object wraps nothing. Values pass through TextArg, ToModel and ToValue, while
 * elements go out through HandOut and come back through ModelOf. The expressions given to the
 * macros see the local e, and the statement given to MG_SET also sees value.
 */
#pragma once
// Building blocks of the GDTF element objects: each wraps one borrowed model
// element and follows the same shapes for getters, setters, links and lists.

#include "mvr_gdtf/gdtf/gdtf_fixture.h"
#include "mvr_gdtf/interfaces/gdtf_interfaces.h"
#include "mvr_gdtf/interfaces/interface_support.h"

namespace MvrGdtf::Interfaces {

template <class I, class M>
class GdtfElementImpl : public RefCountedImpl<I>
{
protected:
    // The cast has no run-time check, so the pointer stored in fPtr must really be an M. The
    // this-> is needed because fPtr comes from a base that depends on I, which plain name lookup
    // in a template does not search.
    M* Elem() const { return static_cast<M*>(this->fPtr); }
};

}  // namespace MvrGdtf::Interfaces

namespace MvrGdtf {
// A geometry object keeps the kind of its element (found by argument lookup
// from the hand-out).
void AfterHandOut(IGdtfGeometry* object, SceneData::GdtfGeometry* model);
}  // namespace MvrGdtf

// The shapes, used inside the element classes. `e` is the wrapped element.
#define MG_ELEM_OR(result) \
    auto* e = Elem();      \
    if (!e)                \
        return result;

// The user pointer is handed to the model element, not kept in the wrapper. Reading it without an
// element gives nullptr, since the getter has no result code.
#define MG_USER_PAIR                                      \
    MvrResult SetUserObject(void* object) override        \
    {                                                     \
        MG_ELEM_OR(MvrResult::NoObject)                   \
        e->SetUserData(object);                           \
        return MvrResult::Ok;                             \
    }                                                     \
    void* GetUserObject() override                        \
    {                                                     \
        auto* e = Elem();                                 \
        return e ? e->GetUserData() : nullptr;            \
    }

// expr must yield a reference to a string that outlives the call: c_str() points into it, so a
// temporary would leave the caller with a dead pointer.
#define MG_TEXT_GET(Op, expr)          \
    const char* Op() override          \
    {                                  \
        MG_ELEM_OR("")                 \
        return (expr).c_str();         \
    }

#define MG_TEXT_SET(Op, Setter)                 \
    MvrResult Op(const char* text) override     \
    {                                           \
        MG_ELEM_OR(MvrResult::NoObject)         \
        e->Setter(TextArg(text));               \
        return MvrResult::Ok;                   \
    }

// The cast lets one shape serve plain numbers and model enums, which leave as T, for example
// int32_t.
#define MG_GET(Op, T, expr)                     \
    MvrResult Op(T& out) override               \
    {                                           \
        MG_ELEM_OR(MvrResult::NoObject)         \
        out = static_cast<T>(expr);             \
        return MvrResult::Ok;                   \
    }

#define MG_SET(Op, T, stmt)                     \
    MvrResult Op(T value) override              \
    {                                           \
        MG_ELEM_OR(MvrResult::NoObject)         \
        stmt;                                   \
        return MvrResult::Ok;                   \
    }

#define MG_COLOR_GET(Op, expr)                  \
    MvrResult Op(CieColorValue& out) override   \
    {                                           \
        MG_ELEM_OR(MvrResult::NoObject)         \
        out = ToValue(expr);                    \
        return MvrResult::Ok;                   \
    }

#define MG_COLOR_SET(Op, Setter)                        \
    MvrResult Op(const CieColorValue& value) override   \
    {                                                   \
        MG_ELEM_OR(MvrResult::NoObject)                 \
        e->Setter(ToModel(value));                      \
        return MvrResult::Ok;                           \
    }

#define MG_COUNT(Op, listExpr)                  \
    MvrResult Op(size_t& out) override          \
    {                                           \
        MG_ELEM_OR(MvrResult::NoObject)         \
        out = (listExpr).size();                \
        return MvrResult::Ok;                   \
    }

// Valid positions are 0 to size minus 1: with three entries, 2 is handed out and 3 gives
// IndexOutOfRange, with out left untouched.
#define MG_AT(Op, I, listExpr)                          \
    MvrResult Op(size_t at, I** out) override           \
    {                                                   \
        MG_ELEM_OR(MvrResult::NoObject)                 \
        const auto& list = (listExpr);                  \
        if (at >= list.size())                          \
            return MvrResult::IndexOutOfRange;          \
        return HandOut(Raw(list[at]), out);             \
    }

// A null link is reported as NotSet before HandOut, so out is not touched.
#define MG_LINK_GET(Op, I, expr)                \
    MvrResult Op(I** out) override              \
    {                                           \
        MG_ELEM_OR(MvrResult::NoObject)         \
        auto* linked = (expr);                  \
        if (!linked)                            \
            return MvrResult::NotSet;           \
        return HandOut(linked, out);            \
    }

// Null is refused, so this shape sets or changes a link but cannot clear one. An object that
// yields no M gives Failed.
#define MG_LINK_SET(Op, I, M, Setter)                   \
    MvrResult Op(I* arg) override                       \
    {                                                   \
        MG_ELEM_OR(MvrResult::NoObject)                 \
        if (!arg)                                       \
            return MvrResult::InvalidArgument;          \
        M* linked = ModelOf<M>(arg);                    \
        if (!linked)                                    \
            return MvrResult::Failed;                   \
        e->Setter(linked);                              \
        return MvrResult::Ok;                           \
    }
