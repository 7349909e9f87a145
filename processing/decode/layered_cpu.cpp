// The layered CPU decoder.
#include "processing/decode/layered_cpu.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>

#include "axf/axf_file.h"
#include "axf/node_names.h"
#include "axf/nodes/node_classes.h"
#include "libs/base/string_conversion.h"
#include "processing/decode/decoder_registry.h"
#include "processing/utils/progress.h"

namespace KORVELT::decode {
namespace {

// Used for the error text in loadFromNode only; the class test itself is a dynamic_cast.
const std::string& layeredTypeKey() {
    static const std::string key = std::string("com.orvane.") + "Layered";
    return key;
}

// The representations whose layered decoders are loading on this thread, by file and path: an
// operand that leads back to one of them would load without end.
using LoadingKey = std::pair<const axf::AxFFile*, std::string>;
// Each thread has its own set, so it needs no lock, and two threads may load the same
// representation at once without refusing each other.
thread_local std::set<LoadingKey> loadingRepresentations;

class LoadingMark {
public:
    // The second value of insert is false when the key was there already; this mark then leaves
    // the erasing to the mark that put it in.
    explicit LoadingMark(const axf::AxFRepresentationNode& node) : key(node.getFile(), node.getPath()) {
        entered = loadingRepresentations.insert(key).second;
    }
    // Runs on each way out of loadFromNode, exceptions included, so a failed load does not block a
    // later one.
    ~LoadingMark() {
        if (entered) loadingRepresentations.erase(key);
    }
    // A copy would erase the key while the first mark still stands for a running load.
    LoadingMark(const LoadingMark&) = delete;
    LoadingMark& operator=(const LoadingMark&) = delete;
    bool isEntered() const { return entered; }

private:
    LoadingKey key;
    bool entered = false;
};

// Compares file and path, not node addresses, so two node objects for one path match. Example: A
// names B and B names A. Loading A marks A, loading B marks B, and B then finds A marked and
// fails, which makes A fail too.
bool isLoading(const axf::AxFRepresentationNode& node) {
    return loadingRepresentations.count(LoadingKey(node.getFile(), node.getPath())) != 0;
}

}  // namespace

// Needs at least one operand; both evaluators test for that first. With 3 operands, u = 0.5 gives
// floor(1.5) = stripe 1, u = 1 gives 3 mod 3 = stripe 0, and u = -0.5 gives stripe 1 again because
// the sign is dropped.
const CPUDecoderInterface* LayeredCPU::choose(float u) const {
    const double n = static_cast<double>(operands.size());
    // A non-finite u gives stripe 0; fmod keeps huge values exact and in range.
    const double stripe = std::floor(n * std::fabs(static_cast<double>(u)));
    // The remainder is taken before the cast, since converting a double beyond the range of size_t
    // is undefined.
    const std::size_t index = std::isfinite(stripe) ? static_cast<std::size_t>(std::fmod(stripe, n)) : 0;
    return operands[index].get();
}

void LayeredCPU::eval(float* colorOut, float* alphaOut, const float lightDir[3], const float viewDir[3],
                      const float uv[2], void*) const {
    // Without operands, as before a load or after one that found a bad operand, the result is
    // black and opaque. Either output pointer may be null.
    if (operands.empty()) {
        if (colorOut != nullptr) std::fill_n(colorOut, channelCount, 0.0f);
        if (alphaOut != nullptr) *alphaOut = 1.0f;
        return;
    }
    // The uv pair goes on unchanged: the operand sees the position in the whole texture, not one
    // rescaled to its stripe.
    choose(uv[0])->eval(colorOut, alphaOut, lightDir, viewDir, uv, nullptr);
}

void LayeredCPU::evalTransmission(float* out, const float direction[3], const float uv[2], void*) const {
    if (operands.empty()) {
        CPUDecoder::evalTransmission(out, direction, uv, nullptr);
        return;
    }
    choose(uv[0])->evalTransmission(out, direction, uv, nullptr);
}

bool LayeredCPU::supportsRepresentation(axf::AxFRepresentationNode* node) const {
    return dynamic_cast<axf::AxFLayeredNode*>(node) != nullptr;
}

bool LayeredCPU::loadFromNode(axf::AxFRepresentationNode* node, const DecoderColorSpecPtr& colorSpec,
                              const axf::ImageOrigin& origin, utils::ProgressListener* progress) {
    // The cast also gives null for a null node, so node can be dereferenced after this test.
    auto* layered = dynamic_cast<axf::AxFLayeredNode*>(node);
    if (layered == nullptr) {
        log(4, L"Corrupt AxF structure: expected TypeKey " + ov::from_utf8(layeredTypeKey()) + L" not found");
        return false;
    }
    log(2, L"Loading data for AxF representation " + node->getNameW() + L": " +
               node->getRepresentationClass(true).wstring());
    if (!CPUDecoder::loadFromNode(node, colorSpec, origin, progress)) return false;

    axf::AxFRepresentationEnumerationNode* list = node->getOperandsNode();
    const std::uint64_t n = list != nullptr ? list->getChildCount() : 0;
    if (n == 0) {
        log(4, L"Corrupt AxF structure: no operands in " + node->getNameW());
        operands.clear();
        return false;
    }
    // Must stand before the loop, because the operand loads started there look for this mark; it
    // lasts until the function returns.
    const LoadingMark mark(*node);
    operands.assign(n, nullptr);
    std::uint64_t pixelWidth = 0, pixelHeight = 0;
    float mmWidth = 0.0f, mmHeight = 0.0f;
    for (std::uint64_t i = 0; i < n; ++i) {
        auto* lookup = list->getChild<axf::AxFRepresentationLookupNode>(axf::indexToName(i));
        axf::AxFRepresentationNode* target = lookup != nullptr ? lookup->getDestination() : nullptr;
        std::unique_ptr<CPUDecoderInterface> decoder;
        if (target != nullptr && !isLoading(*target)) {
            const double dn = static_cast<double>(n);
            // Each operand gets an equal share of the progress: with n = 4, operand 1 covers 0.25
            // to 0.5.
            utils::SubProgress sub(
                progress, static_cast<double>(i) / dn, static_cast<double>(i + 1) / dn, L"", L"");
            decoder = createCPUDecoder(target, colorSpec, origin, sub.getListener());
        }
        if (progress != nullptr) progress->setProgress(static_cast<double>(std::min(i + 1, n)) / static_cast<double>(n));
        // One test covers a missing lookup, a lookup without destination, a cycle and a failed
        // load. The operands loaded so far are dropped, so choose never meets a null entry.
        if (!decoder) {
            const std::wstring which = lookup != nullptr ? ov::from_utf8(lookup->getLinkPath("LookupDestination", false, ""))
                                                         : ov::from_utf8(axf::indexToName(i));
            log(4, L"Corrupt AxF structure: decoder for referenced representation " + which + L" could not be created");
            operands.clear();
            return false;
        }
        mmWidth += decoder->getWidthMM();
        mmHeight += decoder->getHeightMM();
        // An operand without physical width adds no pixels, but it still counts in the divisor n
        // below.
        if (decoder->getWidthMM() > 0.0f) pixelWidth += decoder->getWidth();
        if (decoder->getHeightMM() > 0.0f) pixelHeight += decoder->getHeight();
        operands[i] = std::move(decoder);
    }
    // Integer division rounds down: operands 100 and 101 pixels wide give 100.
    width = static_cast<std::size_t>(pixelWidth / n);
    height = static_cast<std::size_t>(pixelHeight / n);
    widthMM = mmWidth / static_cast<float>(n);
    heightMM = mmHeight / static_cast<float>(n);
    return true;
}

}  // namespace KORVELT::decode
