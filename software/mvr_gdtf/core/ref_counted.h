#pragma once

#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <memory>

namespace MvrGdtf {

// Result of every interface operation; 0 is success everywhere.
struct MvrResult
{
    static constexpr uint32_t Ok = 0;
    static constexpr uint32_t Failed = 1;
    static constexpr uint32_t EntryNotFound = 2;
    static constexpr uint32_t NoObject = 4;
    static constexpr uint32_t CreateFailed = 5;
    static constexpr uint32_t NotImplemented = 6;
    static constexpr uint32_t InvalidArgument = 15;
    static constexpr uint32_t UnknownInterface = 16;
    static constexpr uint32_t EmptyPath = 50;
    static constexpr uint32_t FileNotFound = 51;
    static constexpr uint32_t AttributeNotFound = 103;
    static constexpr uint32_t NotProjector = 455;
    static constexpr uint32_t NotVideoScreen = 456;
    static constexpr uint32_t WrongObjectKind = 457;
    static constexpr uint32_t NoLayer = 458;
    static constexpr uint32_t NotFixture = 459;
    static constexpr uint32_t IndexOutOfRange = 460;
    static constexpr uint32_t NotSet = 461;
    static constexpr uint32_t WrongGeometryKind = 462;
    static constexpr uint32_t WrongOwner = 464;
    static constexpr uint32_t NoChild = 465;

    constexpr MvrResult(uint32_t v = 0) : value(v) {}
    constexpr operator uint32_t() const { return value; }
    uint32_t value;
};
std::ostream& operator<<(std::ostream& os, MvrResult result);

// 16 bytes laid out as a GUID (32-bit, 16-bit, 16-bit little-endian, 8 bytes).
struct InterfaceId
{
    uint8_t bytes[16];
    static constexpr InterfaceId Make(uint32_t a, uint16_t b, uint16_t c, uint8_t d0, uint8_t d1, uint8_t d2,
                                      uint8_t d3, uint8_t d4, uint8_t d5, uint8_t d6, uint8_t d7)
    {
        return InterfaceId{{uint8_t(a), uint8_t(a >> 8), uint8_t(a >> 16), uint8_t(a >> 24), uint8_t(b),
                            uint8_t(b >> 8), uint8_t(c), uint8_t(c >> 8), d0, d1, d2, d3, d4, d5, d6, d7}};
    }
    uint64_t Low() const { return Half(0); }
    uint64_t High() const { return Half(8); }
    bool operator==(const InterfaceId& other) const { return std::memcmp(bytes, other.bytes, sizeof bytes) == 0; }

private:
    // Eight bytes, the first one lowest; the compiler makes this one load.
    uint64_t Half(int first) const
    {
        uint64_t v = 0;
        for (int i = first + 7; i >= first; --i)
            v = (v << 8) | bytes[i];
        return v;
    }
};

class IRefCounted
{
public:
    virtual ~IRefCounted() = default;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
};

// Creates a new object for a registered interface id with one reference the
// caller owns. 4 for a null output, 16 for an id nobody serves.
MvrResult CreateObjectByIid(const InterfaceId& iid, void** out);

using ObjectCreator = IRefCounted* (*)();
// Lets an area of the library register the implementation of an interface.
// Registration happens once at start-up; later ids win over nothing.
bool RegisterInterface(const InterfaceId& iid, ObjectCreator creator, const void* (*cast)(IRefCounted*));

// Base of every interface object: a plain (non-atomic) reference count.
template <class I>
class RefCountedImpl : public I
{
public:
    RefCountedImpl() = default;
    RefCountedImpl(const RefCountedImpl&) = delete;
    RefCountedImpl& operator=(const RefCountedImpl&) = delete;
    ~RefCountedImpl() override = default;

    uint32_t AddRef() override { return static_cast<uint32_t>(++fRefCnt); }
    uint32_t Release() override;
    virtual void ReleaseHeld();

    void SetPointer(void* ptr) { fPtr = ptr; }
    template <class T>
    static void GetPointer(IRefCounted* object, T*& out);
    int32_t GetRefCount() const { return fRefCnt; }

protected:
    int32_t fRefCnt = 0;
    IRefCounted* fHeld = nullptr;
    void* fPtr = nullptr;
};

void PrintRefCountCheck();

template <class I>
uint32_t RefCountedImpl<I>::Release()
{
    if (fRefCnt <= 0) {
        // A zero count means the caller released once too often; the object may
        // live on the stack or be gone already, so it is not deleted again.
        PrintRefCountCheck();
        return 0;
    }
    if (--fRefCnt == 0) {
        delete this;
        return 0;
    }
    return static_cast<uint32_t>(fRefCnt);
}

template <class I>
void RefCountedImpl<I>::ReleaseHeld()
{
    if (fHeld) {
        fHeld->Release();
        fHeld = nullptr;
    }
}

template <class I>
template <class T>
void RefCountedImpl<I>::GetPointer(IRefCounted* object, T*& out)
{
    auto* impl = dynamic_cast<RefCountedImpl<I>*>(object);
    out = impl ? static_cast<T*>(impl->fPtr) : nullptr;
}

// Owning pointer to one interface: holds one reference.
template <class I>
class RefPtr
{
public:
    RefPtr() = default;
    RefPtr(I* ptr) : fPtr(ptr) {}  // adopts the reference the caller owns
    RefPtr(const RefPtr& other) : fPtr(other.fPtr)
    {
        if (fPtr)
            fPtr->AddRef();
    }
    RefPtr(RefPtr&& other) noexcept : fPtr(other.fPtr) { other.fPtr = nullptr; }
    ~RefPtr() { Reset(); }
    RefPtr& operator=(const RefPtr& other)
    {
        if (other.fPtr)
            other.fPtr->AddRef();
        Reset();
        fPtr = other.fPtr;
        return *this;
    }
    RefPtr& operator=(RefPtr&& other) noexcept
    {
        if (this != std::addressof(other)) {
            Reset();
            fPtr = other.fPtr;
            other.fPtr = nullptr;
        }
        return *this;
    }
    void Reset()
    {
        if (fPtr) {
            I* p = fPtr;
            fPtr = nullptr;
            p->Release();
        }
    }
    I* Get() const { return fPtr; }
    I* operator->() const { return fPtr; }
    I& operator*() const { return *fPtr; }
    operator I*() const { return fPtr; }
    explicit operator bool() const { return fPtr != nullptr; }
    // Address for the factory and every child accessor: releases what it held.
    I** operator&()
    {
        Reset();
        return &fPtr;
    }
    void** AsOut()
    {
        Reset();
        return reinterpret_cast<void**>(&fPtr);
    }

private:
    I* fPtr = nullptr;
};

// Creates an object of an interface type that carries its id as `kIid`.
template <class I>
RefPtr<I> CreateObject()
{
    RefPtr<I> out;
    CreateObjectByIid(I::kIid, out.AsOut());
    return out;
}

}  // namespace MvrGdtf
