// What the legacy BTF benchmarks share: a spread of directions for the synthetic files and a
// decoder loaded from a file's bytes.
#pragma once

#include <memory>
#include <sstream>
#include <string>

#include "processing/legacy/decoder_t.h"
#include "processing/legacy/tests/btf_test_writer.h"

namespace KORVELT::legacy::btfdecode::bench {

// n x n directions, polar angles 0.1 to 1.4 rad, azimuths turned a little per ring.
inline test::Directions grid(int n) {
    test::Directions out;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            out.push_back({0.1f + 1.3f * static_cast<float>(i) / static_cast<float>(n),
                           6.2831853f * static_cast<float>(j) / static_cast<float>(n) + 0.3f * static_cast<float>(i)});
    return out;
}

template <class T>
std::unique_ptr<DecoderT<T>> loaded(const std::string& bytes) {
    auto decoder = std::make_unique<DecoderT<T>>();
    std::istringstream in(bytes);
    decoder->payload.load(in, "bench", nullptr, 1.0);
    return decoder;
}

}  // namespace KORVELT::legacy::btfdecode::bench
