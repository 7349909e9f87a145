/*
 * Binds the car-paint payload to the decoder interface: loads it from a file, replaces its header
 * and brings its per-channel output down to RGB. open has to run first, since it fills the payload
 * and derives both direction lists from it; the evaluation calls then read the channel count the
 * payload holds.
 */
#include "processing/legacy/cpa_decoder_t.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "processing/legacy/legacy_file.h"
#include "processing/legacy/factorized_btf.h"

namespace KORVELT::legacy::btfdecode {

namespace {

// Keeps the order, so entry i of the result belongs to point i; no points give an empty list.
DirectionList thetaPhiList(const std::vector<utils::Point2f>& points) {
    DirectionList list;
    list.reserve(points.size());
    for (const utils::Point2f& p : points) list.push_back(utils::stereographicToThetaPhi(p));
    return list;
}

}  // namespace

// The lists are derived after the read, so an exception from the read leaves them as they were.
bool DecoderT<cpa>::open(const std::wstring& path, unsigned, utils::ProgressListener* listener) {
    return readLegacyFile(path, [&](std::istream& in, const std::string&) {
        payload.read(in, path, 0, listener, false);
        viewDirections = thetaPhiList(payload.data.btf.views2D);
        lightDirections = thetaPhiList(payload.data.btf.lights2D);
    });
}

void DecoderT<cpa>::setHeaderXml(const std::string& text) {
    // Parses into a copy, so a throwing parse leaves header and stored text unchanged; fields the
    // parser does not touch keep their values.
    MeasurementHeader parsed = payload.header;
    parsed.parseXml(text, FactorizedBtf::decoderDefaults());
    payload.header = std::move(parsed);
    // A caller may hand back *getHeaderXml(), which is this very string; then there is nothing to
    // copy.
    if (&text != &payload.data.xmlHeader) payload.data.xmlHeader = text;
}

// The car paint writes one value per BRDF channel; the interface takes three.
void DecoderT<cpa>::evaluate(Vector3f& rgb, float* alpha, const Vector3f& view, const Vector3f& light,
                             const Vector2f& uv, bool) const {
    // Channels the payload does not write stay 0: a one-channel paint fills rgb[0] alone.
    rgb = {0.0f, 0.0f, 0.0f};
    const int channels = payload.data.brdf.channels;
    if (channels <= 3) {
        payload.evaluate(rgb.data(), alpha, view, light, uv);
        return;
    }
    // With four or more channels a direct write would run past the three floats of rgb, so the
    // payload writes here and the first three values are kept.
    std::vector<float> values(static_cast<std::size_t>(channels), 0.0f);
    payload.evaluate(values.data(), alpha, view, light, uv);
    std::copy_n(values.begin(), 3, rgb.begin());
}

void DecoderT<cpa>::evaluateEncoded(Vector3f& rgb, float* alpha, const Vector2f& view, const Vector2f& light,
                                    const Vector2f& uv, bool halfComponents, int coordinateMode) const {
    rgb = {0.0f, 0.0f, 0.0f};
    const int channels = payload.data.brdf.channels;
    if (channels <= 3) {
        payload.evaluateEncoded(rgb.data(), alpha, view, light, uv, halfComponents, coordinateMode);
        return;
    }
    // Same detour as in evaluate, again one allocation per call.
    std::vector<float> values(static_cast<std::size_t>(channels), 0.0f);
    payload.evaluateEncoded(values.data(), alpha, view, light, uv, halfComponents, coordinateMode);
    std::copy_n(values.begin(), 3, rgb.begin());
}

std::string DecoderT<cpa>::getFragmentShaderSource(int renderMode) { return payload.getFragmentShaderSource(renderMode); }

}  // namespace KORVELT::legacy::btfdecode
