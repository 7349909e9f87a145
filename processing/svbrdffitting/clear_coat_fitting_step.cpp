#include "processing/svbrdffitting/clear_coat_fitting_step.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <locale>
#include <stdexcept>

#include "libs/image/image.h"
#include "processing/fitting/coat_and_gloss_geometry.h"
#include "processing/scene/vector_math.h"
#include "processing/utils/numeric_routines.h"
#include "processing/utils/quantile.h"
#include "processing/utils/text_conversion.h"

namespace KORVELT::fitting::svbrdffitting {

namespace {

constexpr float coatPi = 3.1415927f;
constexpr int indexCandidates = 250;
constexpr float viewMatchDegrees = 10.0f;

float angleDegrees(const float* a, const float* b) {
    const float d = std::clamp(a[0] * b[0] + a[1] * b[1] + a[2] * b[2], -1.0f, 1.0f);
    return std::acos(d) * 180.0f / coatPi;
}

}  // namespace

bool ClearCoatFittingStep::ViewDirectionLess::operator()(const std::array<float, 3>& a,
                                                         const std::array<float, 3>& b) const {
    for (int i = 0; i < 3; ++i) {
        if (a[i] < b[i]) return true;
        if (b[i] < a[i]) return false;
    }
    return false;
}

ClearCoatFittingStep::ViewTexture& ClearCoatFittingStep::viewEntry(ViewMap& map, const std::array<float, 3>& direction,
                                                                   std::size_t width, std::size_t height) {
    for (auto& [key, texture] : map) {
        if (angleDegrees(key.data(), direction.data()) < viewMatchDegrees) return *texture;
    }
    auto texture = std::make_shared<ViewTexture>();
    texture->width = width;
    texture->height = height;
    texture->values.assign(width * height * 3, 0.0f);
    return *map.emplace(direction, std::move(texture)).first->second;
}

void ClearCoatFittingStep::addHighlight(ViewMap& map, std::size_t width, std::size_t height, std::size_t x,
                                        std::size_t y, const float* coatNormal, const float* viewDirection,
                                        float peakValue) {
    float c = coatNormal[0] * viewDirection[0] + coatNormal[1] * viewDirection[1] + coatNormal[2] * viewDirection[2];
    if (!(c > 0.0f)) c = 0.0f;
    // A view on the far side of the coat gives no finite ratio to compare.
    if (c == 0.0f) return;
    ViewTexture& texture = viewEntry(map, {viewDirection[0], viewDirection[1], viewDirection[2]}, width, height);
    float* pixel = texture.values.data() + (y * width + x) * 3;
    pixel[0] = peakValue / c;
    pixel[1] = c;
    pixel[2] = 0.0f;
}

namespace {
float polarDegrees(const std::array<float, 3>& direction) {
    return std::acos(std::clamp(direction[2], -1.0f, 1.0f)) * 180.0f / coatPi;
}
}  // namespace

bool ClearCoatFittingStep::viewGivesIndexSamples(const std::array<float, 3>& viewDirection) {
    const float theta = polarDegrees(viewDirection);
    return !(theta > 12.5f && theta < 30.0f);
}

void ClearCoatFittingStep::takeIndexSamples(ViewMap& map,
                                            const std::function<float(std::size_t x, std::size_t y)>& diffuseAlbedo,
                                            IndexSamples& samples,
                                            const std::function<void(const ViewTexture&, float)>& visited) {
    for (auto& [key, texture] : map) {
        if (!viewGivesIndexSamples(key)) continue;
        const std::size_t pixels = texture->width * texture->height;
        float* values = texture->values.data();
        const float limit = utils::stridedQuantile(0.985f, values, pixels, 3);
        for (std::size_t y = 0; y < texture->height; ++y) {
            for (std::size_t x = 0; x < texture->width; ++x) {
                float* pixel = values + (y * texture->width + x) * 3;
                if (!(pixel[0] > limit)) continue;
                samples.emplace_back(pixel[1], pixel[0] - diffuseAlbedo(x, y));
                pixel[0] = 0.0f;
            }
        }
        if (visited) visited(*texture, polarDegrees(key));
    }
}

float ClearCoatFittingStep::estimateIndex(const IndexSamples& samples, float& ior, float lower, float upper,
                                          bool writeProtocol, const std::wstring& protocolName) {
    const float lo = std::max(1.0f, lower);
    const float hi = std::max(1.0f, upper);
    if (lo >= hi) {
        ior = hi;
        return 1.0f;
    }
    const double n = static_cast<double>(samples.size());
    double bestDeviation = std::numeric_limits<double>::infinity();
    float bestIndex = -1.0f;
    float bestScale = 1.0f;
    std::vector<float> reflectance(samples.size());
    for (int k = 0; k < indexCandidates; ++k) {
        const float eta = lo + (static_cast<float>(k) / static_cast<float>(indexCandidates - 1)) * (hi - lo);
        double sum = 0.0;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            reflectance[i] = dielectricFresnel(samples[i].first, eta);
            sum += samples[i].second / reflectance[i];
        }
        const double scale = sum / n;
        double deviation = 0.0;
        for (std::size_t i = 0; i < samples.size(); ++i)
            deviation += std::abs(samples[i].second - scale * reflectance[i]);
        deviation /= n;
        if (deviation < bestDeviation) {
            bestDeviation = deviation;
            bestIndex = eta;
            bestScale = static_cast<float>(scale);
        }
    }
    // No sample gave a finite deviation: keep the caller's index.
    if (bestIndex < 0.0f) return 1.0f;
    ior = bestIndex;
    if (writeProtocol) {
        std::ofstream out(std::filesystem::path(utils::encodeString(protocolName, utils::TextEncoding::Utf8)),
                          std::ios::out | std::ios::trunc | std::ios::binary);
        out.imbue(std::locale::classic());
        for (const auto& [cosine, value] : samples)
            out << cosine << '\t' << value / bestScale << '\t' << dielectricFresnel(cosine, bestIndex) << '\n';
    }
    return bestScale;
}

void ClearCoatFittingStep::levelNormals(ov::Image<float>& normals) {
    const ov::ChannelValues mean = normals.channelMean();
    if (mean.size() != 3)
        throw std::invalid_argument("number of elements between begin and end do not match Matrix dimension");
    float m[3] = {mean[0], mean[1], mean[2]};
    utils::normalizeVector3(m);
    float axis[3] = {m[1], -m[0], 0.0f};
    const float s = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1]);
    if (s == 0.0f) return;
    axis[0] /= s;
    axis[1] /= s;
    float r[9];
    utils::rotationMatrix(r, axis, m[2], s);
    const std::size_t pixels = normals.getWidth() * normals.getHeight() * normals.getDepth();
    float* values = normals.data();
    for (std::size_t p = 0; p < pixels; ++p) {
        float* v = values + p * 3;
        const float a = v[0], b = v[1], c = v[2];
        for (int row = 0; row < 3; ++row) v[row] = r[row * 3] * a + r[row * 3 + 1] * b + r[row * 3 + 2] * c;
    }
}

float ClearCoatFittingStep::halfVectorAngle(const float* coatNormal, const float* light, const float* view) {
    float h[3] = {light[0] + view[0], light[1] + view[1], light[2] + view[2]};
    const float length = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
    if (length != 0.0f)
        for (float& v : h) v /= length;
    const float d = std::min(1.0f, std::abs(coatNormal[0] * h[0] + coatNormal[1] * h[1] + coatNormal[2] * h[2]));
    return std::fmod(std::acos(d) * 180.0f / coatPi, 360.0f);
}

float ClearCoatFittingStep::coatSampleWeight(float angle, float limit) {
    if (!(angle < limit)) return -1.0f;
    const float r = angle / limit;
    return r * r;
}

int ClearCoatFittingStep::fillLevels(std::size_t width, std::size_t height) {
    const double side = static_cast<double>(std::min(width, height));
    if (side < 1.0) return 0;
    return std::max(0, static_cast<int>(std::log2(side) - 1.0));
}

}  // namespace KORVELT::fitting::svbrdffitting
