// Opens the input as an AxF file, read-only, loaded in full and on demand, makes a CPU decoder for
// every representation node the tree walk reaches, and evaluates a few texels of each under two
// direction pairs, with its texel parameters.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "axf/axf_file.h"
#include "axf/base_node.h"
#include "axf/fuzz/fuzz_input_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/resource/color_spec.h"
#include "processing/decode/decoder_interfaces.h"
#include "processing/decode/decoder_registry.h"
#include "processing/utils/enumerations.h"

namespace {

// Bounds of the walk, so that a file of many small nodes still finishes quickly.
constexpr int kMaxNodes = 2000;
constexpr int kMaxDecoders = 16;

void evaluate(const KORVELT::decode::CPUDecoderInterface& decoder) {
    const float directions[2][2][3] = {{{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}},
                                       {{0.5f, 0.1f, 0.8602325f}, {-0.3f, 0.2f, 0.9327379f}}};
    const float uvs[4][2] = {{0.0f, 0.0f}, {0.5f, 0.5f}, {0.999f, 0.25f}, {1.25f, -0.25f}};
    std::vector<float> color(64), alpha(64);
    std::vector<unsigned char> texel(decoder.getTexelParameterSize() <= (1u << 16) ? decoder.getTexelParameterSize() : 0);
    for (const auto& uv : uvs)
        for (const auto& pair : directions) {
            decoder.eval(color.data(), alpha.data(), pair[0], pair[1], uv, nullptr);
            if (!texel.empty()) decoder.fetchTexelParameters(uv, texel.data());
        }
}

void walk(const std::wstring& path, bool onDemand) {
    axf::AxFFile file(path, false, true, onDemand);
    if (!file.isOpen()) return;
    const KORVELT::decode::DecoderColorSpecPtr target = axf::resource::ColorSpec::xyzE();
    axf::ImageOrigin origin;
    origin.assign(static_cast<axf::EImageOriginBase::value_type>(0));
    int visited = 0, decoders = 0;
    try {
        for (axf::AxFBaseNode* node = file.getRootNode();
             node != nullptr && visited < kMaxNodes && decoders < kMaxDecoders;
             node = axf::nextNodeInTree(node, false), ++visited) {
            auto* representation = dynamic_cast<axf::AxFRepresentationNode*>(node);
            if (representation == nullptr) continue;
            try {
                const auto decoder = KORVELT::decode::createCPUDecoder(representation, target, origin, nullptr);
                if (decoder == nullptr) continue;
                ++decoders;
                (void)decoder->getWidth();
                (void)decoder->getHeight();
                evaluate(*decoder);
            } catch (const std::exception&) {
                // A damaged representation may be refused by a throw as well as by a failed load.
            }
        }
    } catch (const std::exception&) {
        // "HDF5 call failed" is the store's answer to a broken tree.
    }
}

}  // namespace

// HDF5 keeps some allocations of a file it failed to open until the library closes.
extern "C" const char* __lsan_default_suppressions() { return "leak:libhdf5_serial.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    axf::fuzz::withInputFile("decode-file-fuzz", data, size, [](const std::wstring& path) {
        walk(path, false);
        walk(path, true);
    });
    return 0;
}
