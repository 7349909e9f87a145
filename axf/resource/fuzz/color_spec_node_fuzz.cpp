// Colour-spec nodes shaped by the bytes, written by the store into a file under $TMPDIR, then
// read as colour specs, asked for a transform into "sRGB,E" and written back.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/resource/color_spec.h"
#include "libs/color/color_transform.h"

namespace {

// Reads the input front to back and yields zeros once it is used up, so even a short or empty
// input describes a complete node and every loop below ends.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    bool flag() { return byte() & 1; }
    // Builds 32 bits, first byte highest. If the low four bits are not all zero, the upper 24 bits
    // are divided by 2^20, giving a magnitude from 0 to just under 16, and bit 4 sets the sign:
    // bytes 10 00 00 01 give 1.0, and 10 00 00 11 give -1.0. Otherwise the bits are taken as they
    // are, which can yield NaN or infinity.
    float number() {
        std::uint32_t bits = 0;
        for (int i = 0; i < 4; ++i) bits = bits << 8 | byte();
        // Mostly plausible values, sometimes any bit pattern.
        if ((bits & 0xF) != 0) return static_cast<float>(bits >> 8) / 1048576.0f * (bits & 0x10 ? -1.0f : 1.0f);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    std::vector<float> numbers(std::size_t n) {
        std::vector<float> out(n);
        for (float& v : out) v = number();
        return out;
    }
    // With four known names, a first byte of 0 to 127 picks one of them, and a higher one leads to
    // up to 11 arbitrary bytes, zeros included. Used-up input picks the first name.
    std::string text(const std::vector<std::string>& known) {
        const std::uint8_t pick = byte();
        if (pick < known.size() * 32) return known[pick % known.size()];
        std::string out;
        for (std::uint8_t n = byte() % 12; n > 0; --n) out += static_cast<char>(byte());
        return out;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// The process id keeps fuzzers running side by side apart. Runs within one process reuse the path,
// hence the unlink at the end.
std::string filePath() {
    const char* base = std::getenv("TMPDIR");
    return std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/color-spec-node-fuzz-" +
           std::to_string(::getpid()) + ".axf";
}

void writeArray(axf::AxFBaseNode* node, Bytes& in, bool twoDimensional) {
    const std::uint64_t n = 1 + in.byte() % 48;
    // Zero rows are possible, so readers also meet an empty two-dimensional array.
    const std::uint64_t rows = twoDimensional ? in.byte() % 5 : 1;
    // Sometimes one or two more wavelengths than columns, so that the two lengths disagree. The
    // count is at least 1, which the modulo below relies on.
    std::uint64_t wavelengthCount = in.flag() ? n : n + in.byte() % 3;
    std::vector<float> wavelengths(wavelengthCount);
    const float start = 300.0f + in.byte(), step = 1.0f + in.byte() % 20;
    for (std::uint64_t i = 0; i < wavelengthCount; ++i) wavelengths[i] = start + step * static_cast<float>(i);
    // The wavelengths rise evenly until this overwrites one of them, which can break their order
    // or put a NaN among them.
    if (in.flag()) wavelengths[in.byte() % wavelengthCount] = in.number();
    node->writeFloatDataset("Wavelengths", wavelengths.data(), 1, &wavelengthCount);
    const std::vector<float> values = in.numbers(rows * n);
    const std::uint64_t shape[2] = {rows, n};
    if (twoDimensional)
        node->writeFloatDataset("Data", values.data(), 2, shape);
    else
        node->writeFloatDataset("Data", values.data(), 1, &n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes in(data, size);
    const std::string path = filePath();
    {
        axf::AxFFile file(std::wstring(path.begin(), path.end()), true, false, false);
        if (!file.isOpen()) return 0;
        auto* specs = file.getColorSpecsNode(true);
        // Node names stay printable and without '/', which the store refuses.
        std::string name = in.text({"sRGB,E", "XYZ,E", "s_1", "spectral"});
        // Bytes from 0x80 up are replaced whether char is signed or not: they are either negative,
        // and so below 0x21, or above 0x7E.
        for (char& c : name)
            if (c < 0x21 || c > 0x7E || c == '/' || c == '.') c = '_';
        if (name.empty()) name = "x";
        auto* node = specs->createChild<axf::AxFColorSpecNode>(name, false);
        if (node == nullptr) return 0;
        if (in.flag()) node->setVersion({in.byte() % 3, in.byte() % 10, in.byte() % 3});
        if (in.flag()) node->writeStringDataset("Type", in.text({"Spectral", "NonSpectral", ""}));
        if (in.flag()) {
            const std::uint64_t n = in.byte() % 40;
            const std::vector<float> w = in.numbers(n);
            node->writeFloatDataset("Wavelengths", w.data(), 1, &n);
        }
        // Cuts the name to 0 to 15 characters: 7 gives "CIE1931", and 15 gives the whole name.
        if (in.flag()) node->setObserver(axf::Observer(std::wstring(L"CIE1931_2Degree").substr(0, in.byte() % 16)), false);
        if (in.flag()) node->setObserver(axf::Observer(in.flag() ? L"CIE2006" : L"CIE1960_10Degree"), false);
        if (in.flag()) node->setMethod(axf::TristimulusMethod(in.flag() ? L"Default" : L"Other"), false);
        if (in.flag()) node->setIlluminant(axf::Illuminant(in.flag() ? L"D65" : (in.flag() ? L"FL2" : L"Q")), false);
        if (in.flag()) {
            const std::vector<float> p = in.numbers(6);
            // Six floats, passed as three pairs.
            node->writePrimaries(&p[0], &p[2], &p[4], false);
        }
        if (in.flag()) {
            const std::vector<float> w = in.numbers(2);
            node->writeWhitePoint(w.data(), false);
        }
        // Up to three matrices, and the same name may come up twice.
        for (std::uint8_t k = in.byte() % 4; k > 0; --k) {
            const std::vector<float> m = in.numbers(9);
            node->writeColorMatrix(in.text({"XYZ", "sRGB,E", "cRGB", "system", "AdobeRGB,D50"}), m.data(), true, false);
        }
        if (in.flag()) writeArray(node->getSpectralSpec(true, false)->getSpectralResponse(true), in, true);
        if (in.flag()) writeArray(node->getSpectralSpec(true, false)->getLightSpectrum(true), in, false);
        if (in.flag()) writeArray(node->getToSpectralMatrix(true, false), in, true);

        const bool adapt = in.flag();
        const axf::resource::ColorSpecPtr spec = axf::resource::ColorSpec::readFromNode(node, adapt);
        // A node that yields no spec is an accepted outcome, not a failure.
        if (spec) {
            const auto t = spec->getTransformTo(*axf::resource::ColorSpec::sRgbE(), 1, 1);
            // The channel count comes from the fuzzed node, so it is bounded before it sizes a
            // buffer.
            if (t && t->getInputChannelCount() > 0 && t->getInputChannelCount() <= 64) {
                // The extra element keeps the output buffer from being empty when there are no
                // output channels.
                std::vector<float> pixel(t->getInputChannelCount(), 0.5f), out(t->getOutputChannelCount() + 1);
                t->apply({pixel.data(), pixel.size(), pixel.data() + pixel.size()}, {out.data(), out.size()});
            }
            // Writes into the file the spec was read from, which is still open. The results of the
            // two calls after it are ignored, as they only have to return.
            spec->writeToFile(&file, axf::AxFVersion(1, in.byte() % 10, in.byte() % 3));
            spec->isEqual(*axf::resource::ColorSpec::sRgbE());
            spec->canProduceNegativeValues();
        }
    }
    ::unlink(path.c_str());
    return 0;
}
