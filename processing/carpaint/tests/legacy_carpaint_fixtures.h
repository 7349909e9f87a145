// Byte fixtures of the legacy car-paint chunk file, built field by field in little-endian
// order, and one small valid file the tests and the fuzz seeds start from.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <Imath/half.h>

namespace KORVELT::carpaint::test {

// Builder for byte strings. The methods append and return the object itself, so one chained
// expression spells out a body in file order. Taking `.data` at the end of a chain copies the
// string before the temporary goes away.
struct Bytes {
    std::string data;
    Bytes& u32(std::uint32_t v) { return le(v, 4); }
    Bytes& u64(std::uint64_t v) { return le(v, 8); }
    Bytes& i32(std::int32_t v) { return le(static_cast<std::uint32_t>(v), 4); }
    Bytes& f32(float v) {
        // Copies the bit pattern, since a cast would convert the value: 1.0f is 0x3F800000 and is
        // written as 00 00 80 3F.
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return le(bits, 4);
    }
    // Appends the bytes as they are, with neither length nor terminator; a caller whose format
    // needs a length writes it first.
    Bytes& raw(const std::string& text) {
        data += text;
        return *this;
    }
    Bytes& zeros(std::size_t count) {
        data.append(count, '\0');
        return *this;
    }
    Bytes& le(std::uint64_t v, int bytes) {
        // Shifting takes the low byte first whatever the byte order of the host: 36 in 4 bytes
        // becomes 24 00 00 00 in hex. Bits above `bytes` are dropped, and `bytes` may be at most
        // 8.
        for (int k = 0; k < bytes; ++k) data += static_cast<char>((v >> (8 * k)) & 0xFF);
        return *this;
    }
};

// The tag must point to at least four readable characters. The size counts the body alone, so a
// chunk takes 12 bytes more than it states.
inline std::string chunk(const char* tag, const std::string& body) {
    return Bytes().raw(std::string(tag, 4)).u64(body.size()).raw(body).data;
}

// "CPAC", the total of the chunks, the chunks.
inline std::string carPaintFile(const std::vector<std::string>& chunks) {
    // The total includes the 12-byte headers of the chunks but not the 12 bytes in front of them.
    // An empty list gives a valid file with total 0.
    std::string all;
    for (const std::string& c : chunks) all += c;
    return Bytes().raw("CPAC").u64(all.size()).raw(all).data;
}

// 12 + 4 + 4 + 16 = 36 bytes, the one size the reader accepts. Values aren't checked, so tests can
// write a patch size of 0.
inline std::string headBody(std::int32_t patchSize, std::int32_t channels) {
    return Bytes().zeros(12).i32(patchSize).i32(channels).zeros(16).data;
}

// A meta block of `version` with its text, then the flake image size and layout mode.
inline std::string metaBody(std::uint32_t version, float pixelsPerMm, const std::string& xml, std::uint32_t width,
                            std::uint32_t height, std::uint32_t mode) {
    // The block size counts its own four bytes but not the three words after the block. Version 1
    // gives 264, version 3 with empty text 272, and the 14 characters of "<Measurement/>" make it
    // 286. The conditions here must match those of the fields written below.
    std::uint32_t size = 4 + 4 + 240 + 4 + 12 + (version >= 2 ? 4 : 0) + (version >= 3 ? 4 + xml.size() : 0);
    Bytes block;
    block.u32(size).u32(version).zeros(240).f32(pixelsPerMm).f32(1).f32(1).f32(1);
    if (version >= 2) block.u32(0);
    if (version >= 3) block.u32(static_cast<std::uint32_t>(xml.size())).raw(xml);
    return block.u32(width).u32(height).u32(mode).data;
}

using Uv = std::pair<float, float>;

// 12 bytes of counts and flag, then 8 for each direction, views before lights: one view and five
// lights take 60.
inline std::string sampleBody(const std::vector<Uv>& views, const std::vector<Uv>& lights, std::uint32_t isotropic = 1) {
    Bytes b;
    b.u32(static_cast<std::uint32_t>(views.size())).u32(static_cast<std::uint32_t>(lights.size())).u32(isotropic);
    for (const Uv& v : views) b.f32(v.first).f32(v.second);
    for (const Uv& l : lights) b.f32(l.first).f32(l.second);
    return b.data;
}

// `cells` is written as it stands and not matched to width * height, which lets a test state a
// size its cells don't have.
struct SynthRecord {
    std::uint32_t view, light, width, height;
    std::vector<std::uint32_t> cells;
};

inline std::string synthBody(const std::vector<SynthRecord>& records) {
    Bytes b;
    b.u32(static_cast<std::uint32_t>(records.size()));
    for (const SynthRecord& r : records) {
        b.u32(r.view).u32(r.light).u32(r.width).u32(r.height);
        for (const std::uint32_t c : r.cells) b.u32(c);
    }
    return b.data;
}

// `count` patches whose texel values are patch + texel / 16.
inline std::string patchBody(std::uint32_t count, std::uint32_t size, std::uint32_t channels) {
    // `t` runs over values, not texels, with channels fastest. A 2 x 2 patch of three channels has
    // 12 values of 2 bytes, so 24 bytes.
    Bytes b;
    for (std::uint32_t p = 0; p < count; ++p)
        for (std::uint32_t t = 0; t < size * size * channels; ++t)
            b.le(Imath::half(static_cast<float>(p) + static_cast<float>(t) / 16.0f).bits(), 2);
    return b.data;
}

// 24 bytes in the file: three light indices, then their three weights.
struct GridEntry {
    std::int32_t indices[3];
    float weights[3];
};

// The entry count is 64 bits wide, so the header has 16 bytes and twelve entries make 16 + 12 * 24
// = 304. The resolution isn't checked against the number of entries.
inline std::string lightGridBody(std::uint32_t resolution, const std::vector<GridEntry>& entries, std::uint32_t version = 1) {
    Bytes b;
    b.u32(version).u32(resolution).u64(entries.size());
    for (const GridEntry& e : entries) {
        for (const std::int32_t i : e.indices) b.i32(i);
        for (const float w : e.weights) b.f32(w);
    }
    return b.data;
}

// No entry count is written after version 1, so the entries run to the end of the body. Repeated
// names are kept in order.
inline std::string editBody(const std::vector<std::pair<std::string, float>>& entries) {
    Bytes b;
    b.u32(1);
    for (const auto& [name, value] : entries) b.u32(static_cast<std::uint32_t>(name.size())).raw(name).f32(value);
    return b.data;
}

// The first light is at the pole; the others lie 0.6 from the disc's centre along the two axes.
// The static list lives to the end of the program, so the reference stays valid.
inline const std::vector<Uv>& fixtureLights() {
    static const std::vector<Uv> lights{{0.5f, 0.5f}, {0.8f, 0.5f}, {0.5f, 0.8f}, {0.2f, 0.5f}, {0.5f, 0.2f}};
    return lights;
}

// Patches of 2 x 2 texels and 3 channels, a 4 x 4 image (a 2 x 2 grid), one view at the pole,
// five lights, full-height maps (mode 4), a 4 x 4 light grid and two edit parameters.
inline std::vector<std::string> fixtureChunks() {
    // The order of the chunks matters: META needs HEAD, SYNT needs META and SMPL, PTCH needs HEAD
    // and META, and LIPL is checked against the lights of SMPL.
    std::vector<SynthRecord> records;
    // One record for each light in turn, as the reader demands. The cells name patches 0 to 3, all
    // of which exist; light 4 gives {0, 1, 3, 0}.
    for (std::uint32_t l = 0; l < 5; ++l) records.push_back({0, l, 2, 2, {l % 4, (l + 1) % 4, 3, 0}});
    std::vector<GridEntry> entries(12, GridEntry{{0, 1, 2}, {0.5f, 0.25f, 0.25f}});
    return {
        chunk("HEAD", headBody(2, 3)),
        chunk("META", metaBody(3, 20.0f, "<Measurement/>", 4, 4, 4)),
        chunk("BRDF", "CARPAINT(1)\n3 (1.5,0.1,0.6,0.2,0.04) (-1,2,2,2) (" + [] {
            std::string values;
            // Writes 24 distinct values from 0.01 to 0.24, with the comma in front of all but the
            // first.
            for (int i = 0; i < 24; ++i) values += (i ? "," : "") + std::to_string(0.01 * (i + 1));
            return values;
        }() + ")"),
        chunk("SMPL", sampleBody({{0.5f, 0.5f}}, fixtureLights())),
        chunk("SYNT", synthBody(records)),
        chunk("PTCH", patchBody(4, 2, 3)),
        chunk("LIPL", lightGridBody(4, entries)),
        chunk("EDIT", editBody({{"Rough_Scale", 2.0f}, {"Flake_Scale", 0.5f}})),
    };
}

}  // namespace KORVELT::carpaint::test
