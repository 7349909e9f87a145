// The decoder base and the CPU decoder base.
#include "processing/decode/decoder_base.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <exception>
#include <vector>

#include <boost/log/keywords/channel.hpp>

#include "axf/image_data.h"
#include "axf/nodes/node_classes.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/material_item.h"
#include "axf/resource/representation_item.h"
#include "libs/base/uostringstream.h"
#include "libs/color/detail/scratch_floats.h"
#include "processing/decode/strided_range.h"
#include "processing/utils/brdf_sampler.h"
#include "processing/utils/logging.h"

namespace KORVELT::decode {

namespace {

utils::LogChannel decodeChannel() {
    utils::LogChannel channel;
    channel.assign(base::logging::EChannelBase::decode);
    return channel;
}

// The constructor body runs after the logger member is built and calls loggingCore(). The member
// is mutable because opening a record changes the logger, while logDecode holds its instance as
// const.
struct DecodeLogger {
    DecodeLogger() : logger(boost::log::keywords::channel = decodeChannel()) { utils::loggingCore(); }
    mutable utils::GlobalLogger logger;
};

}  // namespace

struct DecoderBase::Logger : DecodeLogger {};

DecoderBase::DecoderBase() : logger(std::make_unique<Logger>()) {}

// Defined here, where Logger is a complete type; the unique_ptr in the header could not destroy it
// from a mere forward declaration.
DecoderBase::~DecoderBase() = default;

void logGlobal(int severity, const std::wstring& text) {
    BOOST_LOG_SEV(utils::globalLogger(), utils::logSeverity(severity)) << text;
}

// Averages the squared reflection amplitudes of the two polarisations, s and p. For ior 1.5 and
// cosine 1, k and t are 1, both amplitudes are (1 - 1.5) / 2.5 = -0.2, and the result is 0.04.
float clearcoatReflectance(float ior, float cosine) {
    const float c = cosine;
    // By Snell's law this is the squared cosine of the refracted ray. A negative value means that
    // there is no refracted ray, so it has to be tested before the square root, which would give
    // NaN.
    const float k = 1.0f - (1.0f - c * c) / (ior * ior);
    if (c < 0.008f || k < 0.0f) return 1.0f;
    const float t = std::sqrt(k);
    const float s = (t - ior * c) / (ior * c + t), p = (c - ior * t) / (c + ior * t);
    return std::clamp((s * s + p * p) / 2.0f, 0.0f, 1.0f);
}

// The static logger is built on the first call, which C++ makes thread-safe, and is then shared by
// all callers of this function.
void logDecode(int severity, const std::wstring& text) {
    static const DecodeLogger logger;
    BOOST_LOG_SEV(logger.logger, utils::logSeverity(severity)) << text;
}

void DecoderBase::log(int severity, const std::wstring& text) const {
    BOOST_LOG_SEV(logger->logger, utils::logSeverity(severity)) << text;
}

// A null target is refused like a spectral one; it is tested first, so the later conditions can
// dereference it.
bool DecoderBase::requireTrichromaticTarget(const DecoderColorSpecPtr& target) const {
    if (target && !target->isSpectral() && target->getNumChannels() == 3) return true;
    log(4, L"Only trichromatic target color space supported in this decoder");
    return false;
}

bool DecoderBase::initialize(const int size[2], const float sizeMM[2], const DecoderColorSpecPtr& colorSpec,
                             const axf::ImageOrigin& origin) {
    if (!origin.isKnownValue()) {
        log(4, L"Invalid value for texture origin argument");
        return false;
    }
    // Negative sizes become 0 before the cast; -1 would otherwise turn into a huge unsigned width
    // and run the pixel loops far out of range.
    width = static_cast<std::size_t>(std::max(size[0], 0));
    height = static_cast<std::size_t>(std::max(size[1], 0));
    widthMM = sizeMM[0];
    heightMM = sizeMM[1];
    // Without a colour specification the count is 0, not the header's default of 3, so the
    // zero-filling defaults below write no colour values.
    channelCount = colorSpec ? colorSpec->getNumChannels() : 0;
    targetColorSpec = colorSpec;
    textureOrigin = origin;
    return true;
}

namespace {

using utils::StridedRange;

// Scratch of one pixel's channels: inline for every usual colour spec, on the heap for a long
// spectral one from a file.
using ChannelScratch = ov::detail::ScratchFloats<64>;

constexpr float kHalfPi = 1.5707964f;
constexpr float kTwoPi = 6.2831855f;
// 2^-23: the floor of a BRDF table cell, so that every cell keeps some density.
constexpr float kTableFloor = 1.1920929e-7f;

bool isBottomLeft(const axf::ImageOrigin& origin) { return origin == axf::EImageOriginBase::BOTTOM_LEFT; }

// The vector must not have zero length, as the division is unchecked. Both callers meet this: the
// preview light has z = 1 beforehand, and the table's light direction is a mirrored unit vector.
void normalize(float v[3]) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    v[0] /= length;
    v[1] /= length;
    v[2] /= length;
}

// A property as an identifier; NaN and values outside the int range have none.
bool toIdentifier(double value, std::int32_t& out) {
    // Truncation goes toward zero, so 3.9 becomes 3 and -0.5 becomes 0. The range test is written
    // as a negated conjunction because every comparison with NaN is false, which sends NaN to the
    // refusal too.
    const double truncated = std::trunc(value);
    if (!(truncated >= static_cast<double>(INT_MIN) && truncated <= static_cast<double>(INT_MAX))) return false;
    out = static_cast<std::int32_t>(truncated);
    return true;
}

// An absent property counts as 0, so a request without "CameraID" asks for camera 0 and one
// without "Rotation" asks for rotation 0.
double property(const std::map<std::string, double>& properties, const char* name) {
    const auto it = properties.find(name);
    return it == properties.end() ? 0.0 : it->second;
}

// Angles are (theta, phi) in radians, theta measured from the surface normal: theta 0 gives (0, 0,
// 1) whatever phi is.
void direction(const std::pair<float, float>& angles, float out[3]) {
    out[0] = std::sin(angles.first) * std::cos(angles.second);
    out[1] = std::sin(angles.first) * std::sin(angles.second);
    out[2] = std::cos(angles.first);
}

}  // namespace

void CPUDecoder::evalTransmission(float* out, const float*, const float*, void*) const {
    if (out != nullptr) std::fill_n(out, channelCount, 0.0f);
}

void CPUDecoder::evalClearcoatReflection(float* out, const float*, float reflection[4], const float*, void*) const {
    if (out != nullptr) std::fill_n(out, channelCount, 0.0f);
    if (reflection != nullptr) std::fill_n(reflection, 3, 0.0f);
}

// Finds the camera and lamp directions in the tables filled by loadFromNode, then evaluates each
// texel for that one pair. False is returned before anything is written. The output is packed row
// by row without padding, so imageOut needs height * width * channelCount floats.
bool CPUDecoder::evalMeasurementGeometry(float* imageOut, float* alphaOut,
                                         const std::map<std::string, double>& properties) const {
    DirectionKey camera, lamp;
    if (!toIdentifier(property(properties, "CameraID"), camera.id) ||
        !toIdentifier(property(properties, "LampID"), lamp.id))
        return false;
    // The lookup compares rotations for exact equality, so the double is first brought to the
    // key's float type. Camera and lamp must both be listed under this same rotation.
    camera.rotation = lamp.rotation = static_cast<float>(property(properties, "Rotation"));
    const auto view = cameraDirections.find(camera);
    const auto light = lampDirections.find(lamp);
    if (view == cameraDirections.end() || light == lampDirections.end()) return false;
    float viewDir[3], lightDir[3];
    direction(view->second, viewDir);
    direction(light->second, lightDir);
    const std::size_t h = getHeight(), w = getWidth();
    for (std::size_t i = 0; i < h; ++i) {
        for (std::size_t j = 0; j < w; ++j) {
            // Samples lie at j / w and i / h without the half-pixel offset of the preview. v runs
            // downward from 0: with h = 4, row 1 gives v = -0.25.
            const float uv[2] = {static_cast<float>(j) / static_cast<float>(w),
                                 -(static_cast<float>(i) / static_cast<float>(h))};
            eval(imageOut, alphaOut, lightDir, viewDir, uv, nullptr);
            imageOut += channelCount;
            if (alphaOut != nullptr) ++alphaOut;
        }
    }
    return true;
}

void CPUDecoder::fetchTexelParameters(const float*, void*) const {}

// Size 0 goes with the empty fetchTexelParameters above; a decoder that keeps per-texel parameters
// has to override both together.
std::size_t CPUDecoder::getTexelParameterSize() const { return 0; }

// Renders the material seen straight from above, lit by a point light over the image centre at a
// height of half the shorter image side. Each pixel therefore has its own light direction but the
// same view.
void CPUDecoder::computePreviewImage(PixelOutRange colorOut, PixelOutRange alphaOut, PixelOutRange transmissionOut,
                                     const int size[2], const float sizeMM[2],
                                     const axf::ImageOrigin& outputOrigin) const {
    // Without a colour buffer nothing is rendered, not even a requested alpha or transmission
    // image.
    if (colorOut.begin == nullptr) return;
    const int W = size[0], H = size[1];
    {
        base::UOStringStream text;
        text << L"Compute preview image (size=" << W << L" x " << H << L", sizeMM=" << sizeMM[0] << L" x "
             << sizeMM[1] << L")";
        log(2, text.str());
    }
    // Number of texture widths the image spans: a 100 mm preview of a 50 mm texture gives 2, so u
    // runs from 0 to 2. A texture of unknown (zero) size is stretched to span the image once.
    const float sx = getWidthMM() != 0.0f ? sizeMM[0] / getWidthMM() : 1.0f;
    const float sy = getHeightMM() != 0.0f ? sizeMM[1] / getHeightMM() : 1.0f;
    const bool flip = outputOrigin.isKnownValue() && textureOrigin.isKnownValue() && outputOrigin != textureOrigin;
    // When the two origins differ, v covers -sy to 0 instead of 0 to sy. With sy = 1 and H = 4,
    // row 0 moves from 0.125 to -0.875.
    const float shift = flip ? -sy : 0.0f;
    const std::size_t colorStride = StridedRange::requireStride(colorOut, channelCount);
    const std::size_t alphaStride = alphaOut.begin != nullptr ? StridedRange::requireStride(alphaOut, 1) : 0;
    const std::size_t transmissionStride =
        transmissionOut.begin != nullptr ? StridedRange::requireStride(transmissionOut, channelCount) : 0;

    const bool bottomLeft = isBottomLeft(textureOrigin);
    // The light geometry is scaled to the largest centred square, so it is not distorted in oblong
    // images. For 400 x 200, s is 200 and offX is 100; column 0 gets x = -0.4975, outside 0 to 1,
    // and its light is simply more slanted.
    const int s = std::min(W, H);
    const int offX = (W - s) / 2, offY = (H - s) / 2;
    const float view[3] = {0.0f, 0.0f, 1.0f};
    // Takes the opacity when the caller wants none, so eval gets a valid address in this loop
    // either way.
    float dummyAlpha = 0.0f;
    float* color = colorOut.begin;
    float* alpha = alphaOut.begin;
    float* transmission = transmissionOut.begin;
    for (int i = 0; i < H; ++i) {
        for (int j = 0; j < W; ++j) {
            const float x = (static_cast<float>(j - offX) + 0.5f) / static_cast<float>(s);
            const float y = (static_cast<float>(i - offY) + 0.5f) / static_cast<float>(s);
            // Points from the pixel toward the light: near (0, 0, 1) at the centre and near (±1,
            // ±1, 1) before normalising at the corners of the square. The sign of y follows the
            // texture origin, because row 0 is then the bottom or the top edge.
            float light[3] = {1.0f - 2.0f * x, bottomLeft ? 1.0f - 2.0f * y : 2.0f * y - 1.0f, 1.0f};
            normalize(light);
            const float uv[2] = {sx * (static_cast<float>(j) + 0.5f) / static_cast<float>(W),
                                 sy * (static_cast<float>(i) + 0.5f) / static_cast<float>(H) + shift};
            eval(color, alpha != nullptr ? alpha : &dummyAlpha, light, view, uv, nullptr);
            if (transmission != nullptr) {
                evalTransmission(transmission, view, uv, nullptr);
                transmission += transmissionStride;
            }
            // Advancing by the stride rather than the channel count is what lets renderImage
            // interleave colour and opacity in one buffer.
            color += colorStride;
            if (alpha != nullptr) alpha += alphaStride;
        }
    }
}

// With no background wanted, or nothing to see it through, this is a plain preview with the
// decoder's own alpha. Otherwise colour, opacity and transmission are rendered to scratch buffers
// first and combined into the caller's image afterwards.
void CPUDecoder::renderImage(PixelOutRange colorOut, PixelOutRange alphaOut, bool withBackground, const int size[2],
                             const float sizeMM[2], const axf::ImageOrigin& outputOrigin) const {
    const bool transmissive = hasTransmission();
    if (!withBackground || !(hasAlpha() || transmissive)) {
        computePreviewImage(colorOut, alphaOut, PixelOutRange{}, size, sizeMM, outputOrigin);
        return;
    }
    const std::size_t C = targetColorSpec ? targetColorSpec->getNumChannels() : 0;
    // Both outputs are checked before the render, so a short stride costs no work.
    const std::size_t colorStride = StridedRange::requireStride(colorOut, C);
    const std::size_t alphaStride = alphaOut.begin != nullptr ? StridedRange::requireStride(alphaOut, 1) : 0;
    const std::size_t W = static_cast<std::size_t>(std::max(size[0], 0));
    const std::size_t H = static_cast<std::size_t>(std::max(size[1], 0));
    // Colour and opacity are interleaved: with C = 3, pixel k has its colour at 4k to 4k + 2 and
    // its opacity at 4k + 3.
    std::vector<float> rendered(W * H * (C + 1), 0.0f);
    std::vector<float> transmission(transmissive ? W * H * C : 0, 0.0f);
    // Channel C of each rendered pixel is its opacity.
    computePreviewImage(PixelOutRange{rendered.data(), C + 1}, PixelOutRange{rendered.data() + C, C + 1},
                        PixelOutRange{transmissive ? transmission.data() : nullptr, C}, size, sizeMM, outputOrigin);
    axf::transformPixelRange(axf::PixelRange{rendered.data(), C + 1},
                             axf::MutablePixelRange{colorOut.begin, colorStride},
                             axf::PixelRange{transmissive ? transmission.data() : nullptr, C},
                             axf::PixelExtent{W, H, C}, !isBottomLeft(textureOrigin), true, true);
    // An image with background is reported as fully opaque; the decoder's own opacity was an input
    // to the step above and is not returned.
    if (alphaOut.begin != nullptr)
        for (std::size_t k = 0; k < W * H; ++k) alphaOut.begin[k * alphaStride] = 1.0f;
}

// Gives a table of 32 * 16 = 512 rows and 16 * 16 = 256 columns with 64 positions per cell, which
// costs 8,388,608 eval calls in generateBrdfTable.
void CPUDecoder::getBrdfTableResolution(int& nThetaView, int& nPhiView, int& nThetaHalf, int& nPhiHalf,
                                        int& samples) const {
    nThetaView = 16;
    nPhiView = 16;
    nThetaHalf = 32;
    nPhiHalf = 16;
    samples = 64;
}

// Gives 2048 rows and 256 columns with a single position, 524,288 eval calls: four times the
// half-vector detail for a sixteenth of the default cost.
void CPUDecoder::fineBrdfTableResolution(int& nThetaView, int& nPhiView, int& nThetaHalf, int& nPhiHalf,
                                         int& samples) {
    nThetaView = 16;
    nPhiView = 16;
    nThetaHalf = 128;
    nPhiHalf = 16;
    samples = 1;
}

// Each column is a view direction and each row a half vector relative to it. A cell holds the
// channel mean of the BRDF times the light's cosine, averaged over random texture positions.
void CPUDecoder::generateBrdfTable(utils::FactorMatrix& table, std::mt19937& randomEngine) const {
    const std::size_t C = targetColorSpec ? targetColorSpec->getNumChannels() : 0;
    int nThetaV = 0, nPhiV = 0, nThetaH = 0, nPhiH = 0, n = 0;
    getBrdfTableResolution(nThetaV, nPhiV, nThetaH, nPhiH, n);
    table.rows = nThetaH * nPhiH;
    table.cols = nThetaV * nPhiV;
    table.values.assign(static_cast<std::size_t>(table.rows) * static_cast<std::size_t>(table.cols), 0.0f);

    const bool bottomLeft = isBottomLeft(textureOrigin);
    // The positions are drawn once, before the parallel loop, and shared by all cells: the engine
    // is not thread-safe, and the draws must not depend on thread timing.
    std::vector<std::array<float, 2>> positions(static_cast<std::size_t>(std::max(n, 0)));
    for (auto& position : positions) {
        // Scales a 32-bit draw to 0 to 1; the largest draws round up to exactly 1 in float. The v
        // draw comes before the u draw, and swapping them would change the table for a given seed.
        const float a = static_cast<float>(randomEngine()) * 0x1p-32f;
        const float b = static_cast<float>(randomEngine()) * 0x1p-32f;
        position = {b, bottomLeft ? -a : a};
    }
    {
        base::UOStringStream text;
        text << L"Generate " << table.rows << L"X" << table.cols << L" BRDF table based on n=" << n << L" samples";
        log(2, text.str());
    }

    // The columns are filled in parallel; every cell sums its positions in their order, so the
    // table is the same on any thread count. An exception of eval is passed on unchanged.
    const int columns = nThetaV * nPhiV;
    // An exception must not leave an OpenMP region, so the first one is kept here and rethrown
    // after the loop.
    std::exception_ptr failure;
    std::atomic<bool> failed{false};
#pragma omp parallel for schedule(dynamic)
    for (int column = 0; column < columns; ++column) {
        // An OpenMP loop cannot be broken out of, so the remaining columns are passed over
        // instead. Relaxed order is enough, since the flag only saves work; failure itself is read
        // after the threads have joined.
        if (failed.load(std::memory_order_relaxed)) continue;
        try {
            // Column 37 with 16 azimuths is iv = 2, jv = 5, whose cell centre lies at thetaV =
            // 14.06 and phiV = 123.75 degrees.
            const int iv = column / nPhiV, jv = column % nPhiV;
            // Declared inside the loop so that each thread has its own buffer, and inside the try
            // because it may allocate.
            ChannelScratch color(C);
            float alpha = 0.0f;
            const float thetaV = (static_cast<float>(iv) + 0.5f) / static_cast<float>(nThetaV) * kHalfPi;
            const float phiV = (static_cast<float>(jv) + 0.5f) / static_cast<float>(nPhiV) * kTwoPi;
            const float V[3] = {std::sin(thetaV) * std::cos(phiV), std::sin(thetaV) * std::sin(phiV),
                                std::cos(thetaV)};
            for (int jh = 0; jh < nPhiH; ++jh) {
                // The half vector's azimuth is counted from the view's. Both terms are below a
                // full turn, so one subtraction wraps the sum: 348.75 + 123.75 = 472.5 degrees
                // becomes 112.5.
                float phiH = (static_cast<float>(jh) + 0.5f) / static_cast<float>(nPhiH) * kTwoPi + phiV;
                if (phiH > kTwoPi) phiH -= kTwoPi;
                for (int kh = 0; kh < nThetaH; ++kh) {
                    // Rows run through all polar steps of one azimuth before the next: jh = 2, kh
                    // = 5 with 32 steps is row 69.
                    const int row = jh * nThetaH + kh;
                    // Equal steps in the cosine give every row the same solid angle. With 32 steps
                    // the cosine goes from 0.0156, almost in the surface plane, at kh = 0 to
                    // 0.984, almost the normal, at kh = 31.
                    const float thetaH = std::acos((static_cast<float>(kh) + 0.5f) / static_cast<float>(nThetaH));
                    float Hv[3] = {std::sin(thetaH) * std::cos(phiH), std::sin(thetaH) * std::sin(phiH),
                                   std::cos(thetaH)};
                    float hv = Hv[0] * V[0] + Hv[1] * V[1] + Hv[2] * V[2];
                    if (hv < 0.0f) {
                        for (float& c : Hv) c = -c;
                        hv = -hv;
                    }
                    // Mirrors V about the half vector, which gives the light direction belonging
                    // to this pair; normalising only removes rounding error.
                    float L[3] = {2.0f * hv * Hv[0] - V[0], 2.0f * hv * Hv[1] - V[1], 2.0f * hv * Hv[2] - V[2]};
                    normalize(L);
                    float sum = 0.0f;
                    for (const auto& position : positions) {
                        // Runs on several threads at once, so a concrete decoder's eval must not
                        // change shared state without its own locking.
                        eval(color.data(), &alpha, L, V, position.data(), nullptr);
                        // A light direction at or below the surface adds just the floor, so a cell
                        // made up of such directions still ends above zero.
                        if (L[2] <= 0.0f) {
                            sum += kTableFloor;
                            continue;
                        }
                        // Colour (0.2, 0.4, 0.6) gives m = 0.4, and with L[2] = 0.5 the position
                        // adds 0.2. With no channels m stays 0 and the floor is added.
                        float m = 0.0f;
                        for (std::size_t c = 0; c < C; ++c) m += color[c];
                        if (C != 0) m /= static_cast<float>(C);
                        // NaN in m gives the floor: std::max keeps its first argument then.
                        sum += std::max(kTableFloor, L[2] * m);
                    }
                    // Needs no lock, since each iteration writes the cells of its own column only.
                    table.values[static_cast<std::size_t>(row) * static_cast<std::size_t>(table.cols) +
                                 static_cast<std::size_t>(column)] = sum / static_cast<float>(n);
                }
            }
        } catch (...) {
#pragma omp critical(generate_brdf_table_failure)
            if (!failure) failure = std::current_exception();
            failed.store(true);
        }
    }
    if (failure) std::rethrow_exception(failure);
}

bool CPUDecoder::loadFromNode(axf::AxFRepresentationNode* node, const DecoderColorSpecPtr& colorSpec,
                              const axf::ImageOrigin& origin, utils::ProgressListener*) {
    if (node == nullptr) return false;
    if (auto* chunked = dynamic_cast<axf::AxFChunkedDataNode*>(node)) {
        std::vector<axf::AxFChunkedDataNode::ViewEntry> views;
        // Entries with the same identifier and rotation overwrite each other, so the last one read
        // counts.
        if (chunked->getViews(views))
            for (const auto& v : views) cameraDirections[DirectionKey{v.CameraID, v.Rotation}] = {v.Theta, v.Phi};
        std::vector<axf::AxFChunkedDataNode::LightEntry> lights;
        if (chunked->getLights(lights))
            for (const auto& l : lights) lampDirections[DirectionKey{l.LampID, l.Rotation}] = {l.Theta, l.Phi};
    }
    log(2, L"Creating CPU decoder for AxF representation " + node->getNameW() + L": " +
               node->getRepresentationClass(true).wstring() + L" (" + node->getDescription() + L")");
    // The tables above are filled before initialize can refuse the origin, so a false result may
    // leave them populated.
    const int size[2] = {node->getWidthPixel(), node->getHeightPixel()};
    const float sizeMM[2] = {node->getWidthMM(), node->getHeightMM()};
    return initialize(size, sizeMM, colorSpec, origin);
}

// Goes with supportsItems() returning false; a decoder that reads items overrides both.
bool CPUDecoder::loadFromItem(const RepresentationItemPtr&, const DecoderColorSpecPtr&, const axf::ImageOrigin&,
                              utils::ProgressListener*) {
    return false;
}

RepresentationItemPtr DecoderBase::firstItemOfMaterial(axf::AxFRepresentationNode* node) {
    auto material = std::make_shared<axf::resource::AxFMaterialItem>(node);
    // The shared_ptr aliasing constructor returns a pointer to the child that owns the whole
    // material, so the child outlives the local variable. front() must not be called on an empty
    // list, hence the test.
    return material->children.empty() ? nullptr : RepresentationItemPtr(material, material->children.front().get());
}

std::wstring DecoderBase::unsupportedItemText(const axf::resource::AxFRepresentationItem& item) {
    return L"Unsupported representation (class " + item.getRepresentationClass(false).wstring() + L", version " +
           item.version.toString(1) + L")!";
}

}  // namespace KORVELT::decode
