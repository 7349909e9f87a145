// Named colour matrices as a colour-spec node holds them: names and nine floats a matrix, from
// the bytes, reconciled into the XYZ and system transforms.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "axf/resource/color_spec.h"
#include "libs/color/color_transform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Records: a name length byte, the name, then 36 bytes of matrix.
    std::map<std::string, ov::MatrixT<float, 3, 3>> matrices;
    std::size_t at = 0;
    while (at < size && matrices.size() < 16) {
        const std::size_t length = data[at++] % 24;
        if (at + length + 36 > size) break;
        const std::string name(reinterpret_cast<const char*>(data + at), length);
        at += length;
        ov::MatrixT<float, 3, 3> m;
        std::memcpy(m.data(), data + at, 36);
        at += 36;
        matrices[name] = m;
    }
    axf::resource::MatrixTransformPtr xyz, system;
    axf::resource::resolveColorMatrices(xyz, system, matrices, L"fuzz: ");
    if (xyz) {
        const float in[3] = {0.25f, 0.5f, 0.75f};
        float out[3];
        xyz->apply({in, 3, in + 3}, {out, 3});
    }
    return 0;
}
