#pragma once
// Per universe: one input buffer per source, one merged output buffer, a merge rule
// and synchronised output (data held until a sync packet releases it).
#include "edmx/edmx_common/bitvector.h"
#include "edmx/edmx_common/edmx_data_output.h"
#include "edmx/edmx_common/edmx_runtime.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <vector>

constexpr uint32_t DmxChannels = 512;

struct OutputBuffer {
    bool held = false;
    uint8_t data[DmxChannels] = {};
    uint32_t length = 0;
};

// An input buffer record has `data`, `length`, `time` and a source key that
// `sameSource` compares; it is free unless 1 <= length <= 512.
template <typename InputBuffer>
bool isActive(const InputBuffer& b)
{
    return b.length >= 1 && b.length <= DmxChannels;
}

template <typename InputBuffer>
void clearBuffer(InputBuffer& b)
{
    std::memset(static_cast<void*>(&b), 0, sizeof b);
}

template <typename InputBuffer>
class MergeStrategy {
public:
    virtual ~MergeStrategy() = default;
    virtual bool merge(OutputBuffer& out, const std::vector<const InputBuffer*>& active,
                       const InputBuffer& newest) = 0;
};

// Channel-wise maximum; a source counts as 0 beyond its own length.
template <typename InputBuffer>
class HighestTakesPrecedence : public MergeStrategy<InputBuffer> {
public:
    bool merge(OutputBuffer& out, const std::vector<const InputBuffer*>& active, const InputBuffer&) override
    {
        uint32_t length = 0;
        for (const InputBuffer* in : active)
            if (in->length > length)
                length = std::min<uint32_t>(in->length, DmxChannels);
        // Source by source over the whole run of channels: the compiler turns each pass into
        // wide maximum instructions, where a channel-by-channel walk over the sources does not.
        std::memset(out.data, 0, length);
        for (const InputBuffer* in : active) {
            const uint32_t n = std::min<uint32_t>(in->length, DmxChannels);
            for (uint32_t i = 0; i < n; ++i)
                out.data[i] = std::max(out.data[i], in->data[i]);
        }
        out.length = length;
        return true;
    }
};

template <typename InputBuffer>
class LastTakesPrecedence : public MergeStrategy<InputBuffer> {
public:
    bool merge(OutputBuffer& out, const std::vector<const InputBuffer*>&, const InputBuffer& newest) override
    {
        std::memcpy(out.data, newest.data, DmxChannels);
        out.length = newest.length;
        return true;
    }
};

template <typename InputBuffer>
class EdmxDataBufferer {
public:
    using OutputBuffers = std::map<uint32_t, OutputBuffer>;
    using InputBuffers = std::map<uint32_t, std::vector<InputBuffer>>;
    using SyncCallback = std::function<void(uint32_t universe, bool active)>;

    EdmxDataBufferer(uint8_t maxSupportedSources, std::unique_ptr<OutputBuffers> outputBuffers,
                     std::unique_ptr<InputBuffers> inputBuffers, std::unique_ptr<Edmx::bitvector> syncingUniverses,
                     EdmxDataOutput& output, std::unique_ptr<MergeStrategy<InputBuffer>> mergeStrategy = nullptr)
        : maxSupportedSources(maxSupportedSources),
          outputBuffers(std::move(outputBuffers)),
          inputBuffers(std::move(inputBuffers)),
          syncingUniverses(std::move(syncingUniverses)),
          m_output(output),
          m_merge(std::move(mergeStrategy))
    {
        EDMX_ASSERT(maxSupportedSources > 0);
        EDMX_ASSERT(this->outputBuffers);
        EDMX_ASSERT(this->inputBuffers);
        EDMX_ASSERT(this->syncingUniverses);
        if (!m_merge && maxSupportedSources > 1)
            m_merge = std::make_unique<LastTakesPrecedence<InputBuffer>>();
        Edmx::forEachBit(output.subscribed(), [this](uint32_t u) { addUniverse(u); });
    }

    void setSyncCallback(SyncCallback callback) { m_syncCallback = std::move(callback); }

    EdmxDataOutput& output() { return m_output; }
    uint8_t maxSources() const { return maxSupportedSources; }

    void addUniverse(uint32_t u)
    {
        if (!outputBuffers->count(u))
            (*outputBuffers)[u] = OutputBuffer{};
        if (!inputBuffers->count(u)) {
            std::vector<InputBuffer> buffers(maxSupportedSources);
            for (InputBuffer& b : buffers)
                clearBuffer(b);
            (*inputBuffers)[u] = std::move(buffers);
        }
    }

    void removeUniverse(uint32_t u)
    {
        outputBuffers->erase(u);
        inputBuffers->erase(u);
        syncingUniverses->clear(u);
    }

    // The universe's input buffers; null when it has none.
    std::vector<InputBuffer>* inputsOf(uint32_t u)
    {
        auto it = inputBuffers->find(u);
        return it == inputBuffers->end() ? nullptr : &it->second;
    }

    const OutputBuffer* outputOf(uint32_t u) const
    {
        auto it = outputBuffers->find(u);
        return it == outputBuffers->end() ? nullptr : &it->second;
    }

    bool isSyncing(uint32_t u) const { return syncingUniverses->test(u); }

    // The storing steps every packet handler runs: find the source's buffer (or the
    // first free one), copy the packet in and merge. False when every buffer is taken
    // by another source.
    bool storePacket(uint32_t u, const InputBuffer& newest)
    {
        std::vector<InputBuffer>* buffers = inputsOf(u);
        if (!buffers)
            return false;
        InputBuffer* target = nullptr;
        InputBuffer* firstFree = nullptr;
        uint32_t count = 1;
        for (InputBuffer& b : *buffers) {
            if (isActive(b) && sameSource(b, newest)) {
                if (!target)
                    target = &b;
            } else if (isActive(b)) {
                ++count;
            } else if (!firstFree) {
                firstFree = &b;
            }
        }
        if (!target)
            target = firstFree;
        if (!target)
            return false;
        *target = newest;
        store(u, newest, count);
        return true;
    }

    void store(uint32_t u, const InputBuffer& newest, uint32_t activeCount)
    {
        OutputBuffer& out = (*outputBuffers)[u];
        if (activeCount < 2 || !m_merge) {
            std::memcpy(out.data, newest.data, DmxChannels);
            out.length = newest.length;
        } else {
            // Reused between packets: a merge runs for every datagram of a merged universe.
            m_active.clear();
            if (auto* buffers = inputsOf(u))
                for (const InputBuffer& b : *buffers)
                    if (isActive(b))
                        m_active.push_back(&b);
            m_merge->merge(out, m_active, newest);
        }
        if (syncingUniverses->test(u))
            out.held = true;
        // The merged buffer goes out: with one source it is that source's packet, with
        // several it is what the merge rule made of them.
        if (!out.held)
            m_output.output(u, out.data, out.length);
    }

    void release(const Edmx::bitvector& universes)
    {
        Edmx::forEachBit(universes, [this](uint32_t u) {
            auto it = outputBuffers->find(u);
            if (it == outputBuffers->end() || !it->second.held)
                return;
            m_output.output(u, it->second.data, it->second.length);
            it->second.held = false;
        });
    }

    void startSync(uint32_t u)
    {
        syncingUniverses->set(u, true);
        if (m_syncCallback)
            m_syncCallback(u, true);
    }

    void stopSync(uint32_t u)
    {
        const bool within = u < syncingUniverses->size();
        syncingUniverses->clear(u);
        if (within && m_syncCallback)
            m_syncCallback(u, false);
        auto it = outputBuffers->find(u);
        if (it != outputBuffers->end())
            it->second.held = false;
    }

    void stopSync(const Edmx::bitvector& universes)
    {
        Edmx::forEachBit(universes, [this](uint32_t u) { stopSync(u); });
    }

    std::vector<InputBuffer> activeInputs(uint32_t u)
    {
        std::vector<InputBuffer> result;
        if (auto* buffers = inputsOf(u))
            for (const InputBuffer& b : *buffers)
                if (isActive(b))
                    result.push_back(b);
        return result;
    }

    uint32_t activeCount(uint32_t u)
    {
        uint32_t n = 0;
        if (auto* buffers = inputsOf(u))
            for (const InputBuffer& b : *buffers)
                n += isActive(b) ? 1 : 0;
        return n;
    }

private:
    uint8_t maxSupportedSources;
    std::unique_ptr<OutputBuffers> outputBuffers;
    std::unique_ptr<InputBuffers> inputBuffers;
    std::unique_ptr<Edmx::bitvector> syncingUniverses;
    EdmxDataOutput& m_output;
    std::unique_ptr<MergeStrategy<InputBuffer>> m_merge;
    SyncCallback m_syncCallback;
    std::vector<const InputBuffer*> m_active;
};
