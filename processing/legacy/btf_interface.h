// The owning handle through which importers open a legacy appearance file: it tries every
// decoder kind, keeps the first that accepts the file and makes sure the decoder carries a
// BRDF importance sampler.
#pragma once

#include <memory>
#include <string>

namespace KORVELT::utils {
class ProgressListener;
}

namespace KORVELT::legacy::btfdecode {

class DecodeWrapper;

// The kinds in the order DFMF, BWF, DPVF, car paint, SVBRDF, each freshly made; the first whose open succeeds, or
// null. Listeners get whatever each kind reports.
std::unique_ptr<DecodeWrapper> createDecoder(const std::wstring& path, unsigned option,
                                             utils::ProgressListener* listener);

struct BtfInterfaceSimple {
    // Takes the decoder; computes a sampler from it when its header holds none (not for an
    // SVBRDF decoder), logging "Compute BrdfSampler on the fly...\n".
    explicit BtfInterfaceSimple(std::unique_ptr<DecodeWrapper> decoder);
    ~BtfInterfaceSimple();
    BtfInterfaceSimple(const BtfInterfaceSimple&) = delete;
    BtfInterfaceSimple& operator=(const BtfInterfaceSimple&) = delete;

    // A new handle, or null when no kind accepts the file (a given listener then ends at 1.0).
    // The kinds report into 0..0.9 of the listener.
    static BtfInterfaceSimple* open(const std::wstring& path, unsigned option, utils::ProgressListener* listener);

    struct Deleter {
        void operator()(BtfInterfaceSimple* handle) const { delete handle; }
    };

    std::unique_ptr<DecodeWrapper> decoder;
    bool isSvbrdf = false;
};

}  // namespace KORVELT::legacy::btfdecode
