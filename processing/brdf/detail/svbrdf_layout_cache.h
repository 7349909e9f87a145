// The counts a per-texel parameter block's layout is made of, kept by the SVBRDF record for the
// model object and colour spec they were taken from. Evaluating a sampled block for many
// direction pairs would otherwise ask both objects for the same counts on every call.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>

#include <boost/smart_ptr/shared_ptr.hpp>

namespace KORVELT::brdf {

struct SvbrdfLayoutCounts {
    int L = 0;
    int G = 0;
    int F = 0;
    int S = 0;  // 0 without a sheen lobe
    bool sheen = false;
    std::size_t channels = 0;
};

// Readers on several threads see either a miss or counts that belong to the keys they compared,
// as long as the record's model and colour spec stay put while they evaluate (changing those
// under a running evaluation is a race on the record itself; concurrent stores of the same keys
// write the same counts). The cache holds the two keyed objects alive, so a key address cannot
// be taken by a new object while it is cached. A copy starts empty.
class SvbrdfLayoutCache {
public:
    SvbrdfLayoutCache() = default;
    SvbrdfLayoutCache(const SvbrdfLayoutCache&) {}
    // The keys of a record's old objects stay valid: those objects are kept alive.
    SvbrdfLayoutCache& operator=(const SvbrdfLayoutCache&) { return *this; }

    bool find(const void* model, const void* colorSpec, SvbrdfLayoutCounts& out) const {
        if (modelKey.load(std::memory_order_acquire) != model ||
            colorSpecKey.load(std::memory_order_acquire) != colorSpec)
            return false;
        out.L = L.load(std::memory_order_relaxed);
        out.G = G.load(std::memory_order_relaxed);
        out.F = F.load(std::memory_order_relaxed);
        out.S = S.load(std::memory_order_relaxed);
        out.sheen = sheen.load(std::memory_order_relaxed);
        out.channels = channels.load(std::memory_order_relaxed);
        return true;
    }

    void store(const std::shared_ptr<const void>& model, const boost::shared_ptr<const void>& colorSpec,
               const SvbrdfLayoutCounts& counts) {
        const std::lock_guard<std::mutex> lock(mutex);
        // The counts first: a reader that sees the new keys sees them too.
        L.store(counts.L, std::memory_order_relaxed);
        G.store(counts.G, std::memory_order_relaxed);
        F.store(counts.F, std::memory_order_relaxed);
        S.store(counts.S, std::memory_order_relaxed);
        sheen.store(counts.sheen, std::memory_order_relaxed);
        channels.store(counts.channels, std::memory_order_relaxed);
        keptModel = model;
        keptColorSpec = colorSpec;
        modelKey.store(model.get(), std::memory_order_release);
        colorSpecKey.store(colorSpec.get(), std::memory_order_release);
    }

private:
    std::atomic<const void*> modelKey{nullptr};
    std::atomic<const void*> colorSpecKey{nullptr};
    std::atomic<int> L{0}, G{0}, F{0}, S{0};
    std::atomic<bool> sheen{false};
    std::atomic<std::size_t> channels{0};
    std::mutex mutex;
    std::shared_ptr<const void> keptModel;
    boost::shared_ptr<const void> keptColorSpec;
};

}  // namespace KORVELT::brdf
