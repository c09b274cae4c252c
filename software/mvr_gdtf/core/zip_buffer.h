/*
 * Provides a small interface for passing entry bytes in and out of ZIP code, and a heap buffer
 * that keeps its own copy. Readers ask for the size, then copy into memory they supply.
 */
#pragma once

#include "mvr_gdtf/core/ref_counted.h"

#include <cstddef>
#include <cstdint>

namespace MvrGdtf::Filing {

// The ZIP container's plain byte buffer (not reference counted).
class IZIPFileIOBuffer
{
public:
    virtual ~IZIPFileIOBuffer() = default;
    virtual MvrResult GetDataSize(size_t& outSize) = 0;
    virtual MvrResult CopyDataInto(void* destination, size_t length) = 0;
    virtual MvrResult SetData(const void* bytes, size_t length) = 0;
};

// A free-standing owning memory buffer.
class CZIPFileIOBufferImpl : public IZIPFileIOBuffer
{
public:
    CZIPFileIOBufferImpl() = default;
    // Copying is ruled out because two objects would delete the same block.
    CZIPFileIOBufferImpl(const CZIPFileIOBufferImpl&) = delete;
    CZIPFileIOBufferImpl& operator=(const CZIPFileIOBufferImpl&) = delete;
    ~CZIPFileIOBufferImpl() override;
    MvrResult GetDataSize(size_t& outSize) override;
    MvrResult CopyDataInto(void* destination, size_t length) override;
    MvrResult SetData(const void* bytes, size_t length) override;
    virtual MvrResult AppendData(const void* bytes, size_t length);
    // Borrowed pointer; SetData and AppendData replace the block it refers to.
    const uint8_t* GetData() const { return fData; }

private:
    uint8_t* fData = nullptr;
    size_t fSize = 0;
};

}  // namespace MvrGdtf::Filing
