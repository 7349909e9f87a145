// The car-paint decoder's read on in-memory bytes, then evaluations, the uniforms of every render
// mode and every texture in its float, "Sampler" and byte forms.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "processing/legacy/cpa_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace KORVELT::legacy::btfdecode;
    cpa decoder;
    // A coarse light grid: the full 512 grid and its textures cost seconds per input under the sanitizers.
    decoder.data.btf.lightLut.resolution = 64;
    try {
        std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
        decoder.read(in, L"fuzz.cpac", 0, nullptr, false);
    } catch (const std::exception&) {
        return 0;
    }
    // The reduced set's lobe warning goes nowhere.
    std::streambuf* errors = std::cerr.rdbuf(nullptr);
    const std::size_t channels = decoder.data.brdf.channels > 0 ? static_cast<std::size_t>(decoder.data.brdf.channels) : 0;
    std::vector<float> buffer(channels + 1, 0.0f);
    float* rgb = buffer.data();
    float alpha = 0.0f;
    const cpa::Vector3f directions[] = {{0, 0, 1}, {0.6f, 0, 0.8f}, {0, -0.6f, 0.8f}};
    for (const auto& view : directions)
        for (const auto& light : directions) decoder.evaluate(rgb, &alpha, view, light, {0.3f, 0.7f});
    decoder.evaluateEncoded(rgb, &alpha, {0.5f, 0.5f}, {0.6f, 0.4f}, {0.1f, 0.9f}, false, 1);
    decoder.evaluateEncoded(rgb, &alpha, {0.2f, 1.0f}, {0.4f, 2.0f}, {0.1f, 0.9f}, false, 2);
    for (int mode = 0; mode <= 6; ++mode) {
        KORVELT::ShaderParameterMap uniforms;
        try {
            decoder.setUniforms(uniforms, mode);
        } catch (const std::exception&) {
        }
        // Textures differ only between the float, "Sampler" and byte forms: building each once
        // keeps a run within libFuzzer's time limit under the sanitizers.
        if (mode != 0 && mode != 1 && mode != 3) continue;
        for (int index = 0; index < decoder.getTextureCount(mode); ++index) {
            KORVELT::utils::TextureStruct texture;
            try {
                decoder.getTexture(index, mode, texture, uniforms);
            } catch (const std::exception&) {
            }
        }
    }
    std::cerr.rdbuf(errors);
    return 0;
}
