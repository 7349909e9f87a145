/*
 * Supplies the random-walk steps and direct connections for light in a homogeneous medium behind a
 * dielectric boundary. update() turns the coefficients, lobes and normal map into cached sums and
 * flags that the const methods read, so it has to run after a change to them. A walk draws flight
 * lengths through drawFlight and flightAt, turns at scattering points by the phase function, and
 * reflects or refracts at faces in sampleScattering. The connect methods instead join given points
 * through a refracted straight segment. Weights and probabilities are returned side by side, and
 * the flight weights are not divided by their pdf.
 */
#include "processing/translucency/homogeneous_translucent_material.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "axf/resource/resource.h"
#include "processing/brdf/coating_layer.h"
#include "processing/translucency/detail/channel_exp.h"
#include "processing/translucency/detail/vector3.h"
#include "processing/translucency/henyey_greenstein.h"
#include "processing/translucency/phase_function.h"
#include "processing/translucency/sample_generator.h"
#include "processing/translucency/scene_object.h"
#include "processing/translucency/spectral_config.h"
#include "processing/translucency/spectrum_conversions.h"
#include "processing/translucency/translucent_material.h"
#include "processing/utils/vector_operations.h"

namespace KORVELT::translucency {

using detail::cross3;
using detail::difference3;
using detail::dot3;

namespace {

constexpr double kPi = 3.14159265358979323846;

axf::ImageOrigin originOf(axf::EImageOriginBase::value_type value) {
    axf::ImageOrigin origin;
    origin.assign(value);
    return origin;
}

double draw(PathSampleGenerator& sampler) {
    double u = 0.0;
    sampler.generate(1, &u);
    return u;
}

Vector3d scaled(const Vector3d& v, double s) { return {v[0] * s, v[1] * s, v[2] * s}; }
Vector3d added(const Vector3d& a, const Vector3d& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }

// Reflectance and refraction of an unpolarised ray at a dielectric boundary.
struct Fresnel {
    double reflectance = 0.0;
    bool totalReflection = false;
    Vector3d refracted{};
};

// n the unit normal, d the unit direction of travel, outside the index on n's side.
Fresnel fresnel(const Vector3d& n, const Vector3d& d, double outside, double inside) {
    // Equal indices mean no boundary: reflectance 0 and d unchanged. On total reflection the
    // refracted direction stays zero, so callers have to look at totalReflection before using it.
    Fresnel f;
    if (outside == inside) {
        f.refracted = d;
        return f;
    }
    double cosI = dot3(n, d);
    double from = outside, to = inside;
    Vector3d facing = n;
    // A positive cosine means the ray travels along the normal and so leaves the material. The
    // indices swap and the normal is turned against the ray, which lets the formulas below treat
    // both sides alike.
    if (cosI > 0.0) {
        from = inside;
        to = outside;
        facing = scaled(n, -1.0);
    } else {
        cosI = -cosI;
    }
    const double eta = from / to;
    // k is the squared cosine of the refracted ray by Snell's law; a negative k has no real angle.
    // Going from 1.5 to 1 with cosI = 0.5, k = 1 - 0.75 * 2.25 = -0.69, a total reflection.
    const double k = 1.0 - (1.0 - cosI * cosI) * eta * eta;
    if (k < 0.0) {
        f.reflectance = 1.0;
        f.totalReflection = true;
        return f;
    }
    const double cosT = std::sqrt(k);
    const double rs = (from * cosI - to * cosT) / (from * cosI + to * cosT);
    const double rp = (from * cosT - to * cosI) / (from * cosT + to * cosI);
    // The mean of the two polarisations. At normal incidence from 1 to 1.5 both squares are (0.5 /
    // 2.5)^2, which gives 0.04.
    f.reflectance = rs * rs / 2.0 + rp * rp / 2.0;
    f.refracted = added(scaled(d, eta), scaled(facing, eta * cosI - cosT));
    return f;
}

// The sign of n cancels out, so the same mirror serves rays from either side. n has to be of unit
// length.
Vector3d reflected(const Vector3d& d, const Vector3d& n) { return difference3(d, scaled(n, 2.0 * dot3(d, n))); }

// Fresnel values are the same in every channel; the weights divide by the first channel's.
void fillRatio(RenderSpectrumT<float>& out, double value, double first, int n) {
    // Callers pass the same number twice, so the weight is 1 in each channel: a branch picked with
    // its own Fresnel share needs no further factor. first must not be 0, which the branch choices
    // in sampleScattering see to.
    out.fill(static_cast<float>(static_cast<float>(value) / static_cast<float>(first)), n);
}

Vector3d sampleGgxNormal(const SurfaceHit& frame, double alpha, double u1, double u2) {
    const double a2 = alpha * alpha;
    // Inverts the GGX distribution of normals. u1 = 0 gives the frame's own normal; alpha = 0.5
    // and u1 = 0.5 give cos2 = 0.5 / 0.625 = 0.8, a tilt of about 27 degrees.
    const double cos2 = (1.0 - u1) / ((a2 - 1.0) * u1 + 1.0);
    const double sinT = std::sqrt(std::max(0.0, 1.0 - cos2));
    const double phi = 2.0 * kPi * u2;
    return localToWorld(frame, {std::cos(phi) * sinT, std::sin(phi) * sinT, std::max(0.0, std::sqrt(cos2))});
}

}  // namespace

// Leaves sigmaT, the scatter probability and the phase function unset. After filling in the
// coefficients the caller has to run update(), since drawFlight and the attenuation code read
// sigmaT and not its two parts.
HomogeneousTranslucentMaterial::HomogeneousTranslucentMaterial(int channelCount_) : Material(1.48f, channelCount_) {
    assert(channelCount_ > 0 && channelCount_ <= RenderSpectrumT<float>::capacity);
    sigmaA.fill(0.0f, channelCount_);
    sigmaS.fill(0.0f, channelCount_);
    textureOrigin = originOf(axf::EImageOriginBase::BOTTOM_LEFT);
}

HomogeneousTranslucentMaterial::HomogeneousTranslucentMaterial(const TranslucentMaterial& material,
                                                               const SpectralConfig& config)
    : Material(1.48f, config.channelCount) {
    assert(config.channelCount > 0 && config.channelCount <= RenderSpectrumT<float>::capacity);
    textureOrigin = originOf(axf::EImageOriginBase::BOTTOM_LEFT);
    sigmaA = fromUniformColor(material.sigmaA, config);
    sigmaS = fromUniformColor(material.sigmaS, config);
    ior = static_cast<float>(material.ior);
    phaseFunction = createPhaseFunction(material.phaseFunction, material.phaseG);
    // The walk calls through this raw pointer while phaseFunction owns the object. update() does
    // not refresh it, so code that replaces phaseFunction has to set both.
    phaseFunctionPtr = phaseFunction.get();
    transmissionLobe = material.transmissionLobe;
    specularLobe = material.specularLobe;
    normalMap = material.normalMap;
    if (material.transmissionColor) {
        axf::resource::Texture image;
        const axf::resource::Texture* converted =
            material.transmissionColor->toImage(&image, originOf(axf::EImageOriginBase::TOP_LEFT), 0, true, nullptr,
                                                nullptr, config.getColorSpec(), true);
        // The result may point at the local image, so it is copied before that goes out of scope.
        // On null the colour stays empty and applyTransmissionColor leaves weights as they are.
        if (converted != nullptr) transmissionColor = *converted;
        colorWidth = material.transmissionColor->physicalWidth;
        colorHeight = material.transmissionColor->physicalHeight;
    }
    if (!normalMap) normalMap = brdf::makeDefaultNormalResource();
    // Has to come last: it reads the coefficients, the phase function, both lobes and the normal
    // map set above.
    update();
}

void HomogeneousTranslucentMaterial::update() {
    sigmaT = sum(sigmaA, sigmaS);
    float largestScattering = -std::numeric_limits<float>::infinity();
    for (int i = 0; i < sigmaS.checkedCount(); ++i) largestScattering = std::max(largestScattering, sigmaS.values[i]);
    // Without a phase function or a positive scattering coefficient the medium only absorbs, and
    // samplePhaseFunction then passes directions through unchanged.
    hasScattering = phaseFunction != nullptr && sigmaS.count > 0 && largestScattering > 0.0f;

    // The largest ratio sigmaS / sigmaT over the channels; a channel with sigmaT = 0 is skipped to
    // avoid dividing by zero. sigmaS {1, 0.1} with sigmaT {2, 1} gives 0.5.
    double albedo = 0.0;
    for (int i = 0; i < std::min(channelCount, sigmaT.count); ++i)
        if (sigmaT.values[i] > 0.0f) albedo = std::max(albedo, double(sigmaS.values[i]) / double(sigmaT.values[i]));
    // A small but positive albedo is raised so that scattering points are still drawn often
    // enough: 0.1 becomes 0.25. Zero stays zero, and drawFlight then never returns a scattering
    // point. The pdfs use the raised number too, so the estimate stays consistent.
    scatterProbability = albedo > 0.0 && albedo < 0.25 ? 0.25 : albedo;

    // A missing lobe and one that does not differ from 0 both count as smooth. When this is false
    // transmissionLobe is therefore present, which roughnessAt relies on.
    smoothBoundary = !transmissionLobe || !transmissionLobe->differsFrom(0.0f, 0);
    flatNormalMap = normalMap && normalMap->equals(brdf::makeDefaultNormalResource()) ? normalMap.get() : nullptr;
    noSpecularLobe = !specularLobe || !specularLobe->differsFrom(0.0f, 0);
    // Two missing lobes compare equal here as well. The pointer test comes first and spares
    // comparing the contents of a shared lobe.
    sameLobes = transmissionLobe == specularLobe || (transmissionLobe && specularLobe && transmissionLobe->equals(specularLobe));
    // The fields above have already been updated when this throws.
    if (!noSpecularLobe && !sameLobes) throw std::runtime_error("Unsupported surface layer for translucent material");
}

void HomogeneousTranslucentMaterial::decayOver(double distance, double* decay) const {
    detail::channelDecay(sigmaT.values, distance, channelCount, decay);
}

RenderSpectrumT<float> HomogeneousTranslucentMaterial::transmittanceOf(const double* decay) const {
    RenderSpectrumT<float> out;
    out.count = channelCount;
    for (int i = 0; i < channelCount; ++i) out.values[i] = static_cast<float>(decay[i]);
    return out;
}

RenderSpectrumT<float> HomogeneousTranslucentMaterial::transmittance(double distance) const {
    double decay[RenderSpectrumT<double>::capacity];
    decayOver(distance, decay);
    return transmittanceOf(decay);
}

// A smooth boundary takes one number, for reflection or refraction; a rough one takes two more for
// the microfacet normal. With a phase function that needs two, the answer is 2 for a smooth
// boundary and 3 for a rough one. A change in the draws of sampleScattering has to be matched
// here.
int HomogeneousTranslucentMaterial::getSampleDimension() const {
    const int boundary = smoothBoundary ? 1 : 3;
    return phaseFunctionPtr != nullptr ? std::max(phaseFunctionPtr->sampleDimensions(), boundary) : boundary;
}

double HomogeneousTranslucentMaterial::passProbabilityOf(const double* decay) const {
    const double s = scatterProbability;
    if (channelCount == 1) return s * decay[0] + (1.0 - s);
    double mean = 0.0;
    for (int i = 0; i < channelCount; ++i) mean += decay[i];
    return s * (mean / channelCount) + (1.0 - s);
}

double HomogeneousTranslucentMaterial::passProbability(double x) const {
    double decay[RenderSpectrumT<double>::capacity];
    decayOver(x, decay);
    return passProbabilityOf(decay);
}

double HomogeneousTranslucentMaterial::drawFlight(PathSampleGenerator& sampler, double& sigma) const {
    const double s = scatterProbability;
    const int n = channelCount;
    // The channel's number and the distance's in one call.
    double numbers[2];
    sampler.generate(n != 1 ? 2 : 1, numbers);
    sigma = sigmaT.values[0];
    // The min keeps the index in range if n * numbers[0] reaches n. With three channels, 0.5 picks
    // channel 1.
    if (n != 1) sigma = sigmaT.values[std::min(static_cast<int>(std::floor(n * numbers[0])), n - 1)];
    const double u = numbers[n != 1 ? 1 : 0];
    // One number serves both the decision and the distance: given u < s, u / s is again uniform in
    // [0, 1). For s = 0.8, u = 0.4 and sigma = 2 the length is -ln(0.5) / 2 = 0.35. With s = 0 the
    // test fails first, so there is no division by zero.
    return s > u ? -std::log(1.0 - u / s) / sigma : std::numeric_limits<double>::infinity();
}

// sigma enters only the one-channel pdf; with more channels the mean over sigmaT takes its place.
// For a scattering point the pdf is a density over distance, while for a flight that reaches the
// boundary it is a plain probability.
DistanceSample HomogeneousTranslucentMaterial::flightAt(double distance, bool scattered, double sigma) const {
    const double s = scatterProbability;
    const int n = channelCount;
    DistanceSample out;
    out.distance = distance;
    out.scattered = scattered;
    out.weight.count = n;
    if (n == 1) {
        const double decay = std::exp(-static_cast<double>(sigmaT.values[0]) * out.distance);
        out.weight.values[0] = out.scattered ? static_cast<float>(decay) * sigmaS.values[0] : static_cast<float>(decay);
        // With sigmaT = 2, sigmaS = 1, s = 0.5 and distance 0.5 the decay is 0.368; a scattering
        // point then has weight 0.368 and pdf 0.5 * 2 * 0.368 = 0.368.
        out.pdf = out.scattered ? s * sigma * decay : s * decay + (1.0 - s);
        return out;
    }
    // The distance was drawn for one channel picked at random: its pdf is the channels' mean,
    // of sigma_t e^(-sigma_t t) for a scattering point and of e^(-sigma_t t) for passing.
    const float scale = static_cast<float>(-out.distance);
    // Each lane sums at most 9 channels: in single precision as exact as the terms.
    const detail::Float4 sum =
        out.scattered
            ? detail::decayProducts(sigmaT.values, scale, n, sigmaS.values, 1.0f, 1.0f, sigmaT.values, out.weight.values)
            : detail::decayProducts(sigmaT.values, scale, n, nullptr, 1.0f, 1.0f, nullptr, out.weight.values);
    // For sigmaT {1, 3} and a scattering point at 0.5 the terms are 0.607 and 0.669, so the mean
    // is 0.638.
    const double mean = detail::laneSum(sum) / n;
    out.pdf = out.scattered ? s * mean : s * mean + (1.0 - s);
    return out;
}

DistanceSample HomogeneousTranslucentMaterial::sampleDistance(double tMax, PathSampleGenerator& sampler) const {
    double sigma = 0.0;
    const double t = drawFlight(sampler, sigma);
    // The comparison is strict: a length equal to tMax ends at the boundary, as does an infinite
    // one.
    return flightAt(std::min(tMax, t), tMax > t, sigma);
}

// Gives the same kind of sample as sampleDistance but asks for the exit only when the drawn length
// calls for it. The random numbers are taken before either return, so the sampler advances equally
// in each case.
DistanceSample HomogeneousTranslucentMaterial::sampleFlight(const FlightBound& bound,
                                                            PathSampleGenerator& sampler) const {
    double sigma = 0.0;
    const double t = drawFlight(sampler, sigma);
    // A scattering point the ray certainly reaches inside: no exit needed.
    if (t < std::numeric_limits<double>::infinity() && bound.holds(t)) return flightAt(t, true, sigma);
    double tMax = 0.0;
    // With no exit distance to be had, a default DistanceSample is returned instead of a flight.
    if (!bound.exitDistance(tMax)) return {};
    return flightAt(std::min(tMax, t), tMax > t, sigma);
}

// The factors a and b go into the values only. Callers have to multiply the returned probability
// by their own boundary terms.
double HomogeneousTranslucentMaterial::attenuation(double distance, float a, float b,
                                                   RenderSpectrumT<float>& values) const {
    const double s = scatterProbability;
    const int n = channelCount;
    values.count = n;
    if (n == 1) {
        const double decay = std::exp(-static_cast<double>(sigmaT.values[0]) * distance);
        values.values[0] = static_cast<float>(decay) * a * b;
        return s * decay + (1.0 - s);
    }
    const float scale = static_cast<float>(-distance);
    const detail::Float4 sum = detail::decayProducts(sigmaT.values, scale, n, nullptr, a, b, nullptr, values.values);
    return s * (detail::laneSum(sum) / n) + (1.0 - s);
}

PhaseSample HomogeneousTranslucentMaterial::samplePhaseFunction(const Vector3d& direction,
                                                                PathSampleGenerator& randoms) const {
    PhaseSample out;
    if (hasScattering) {
        phaseFunctionPtr->sample(out, direction, randoms);
    } else {
        // Straight on with weight and pdf 1, so a caller that divides one by the other needs no
        // special case. No random number is used.
        out.value = 1.0;
        out.direction = direction;
        out.pdf = 1.0;
    }
    return out;
}

double HomogeneousTranslucentMaterial::evaluatePhaseFunction(const Vector3d& direction, const Vector3d& toLight,
                                                             double* pdfOut) const {
    // Needs a phase function to be set; hasScattering is not looked at here.
    return phaseFunctionPtr->evaluate(direction, toLight, pdfOut);
}

SurfaceHit HomogeneousTranslucentMaterial::shadingFrame(const SurfaceHit& interaction) const {
    if (!normalMap) return interaction;
    // The starting value is the unperturbed normal in tangent space, whose axes are T, B and N.
    float sampled[3] = {0.0f, 0.0f, 1.0f};
    normalMap->sample(sampled, 3, static_cast<float>(interaction.u), static_cast<float>(interaction.v), textureOrigin,
                      0, true, true, 0);
    const Vector3d m = utils::normalized3({sampled[0], sampled[1], sampled[2]});
    const Vector3d& N = interaction.normal;
    const Vector3d& T = interaction.tangent;
    const Vector3d B = utils::normalized3(cross3(N, T));
    const Vector3d n = utils::normalized3(added(added(scaled(T, m[0]), scaled(B, m[1])), scaled(N, m[2])));
    const double e = dot3(T, n);
    Vector3d tangent{};
    // When the old tangent is nearly parallel to the new normal, projecting it would leave almost
    // nothing to normalise. A perpendicular is built from n itself; choosing by the larger of n[0]
    // and n[1] keeps the squared length under the root at 0.5 or more.
    if (std::abs(e) > 0.99999) {
        if (std::abs(n[0]) > std::abs(n[1]))
            tangent = scaled({-n[2], 0.0, n[0]}, 1.0 / std::sqrt(n[0] * n[0] + n[2] * n[2]));
        else
            tangent = scaled({0.0, n[2], -n[1]}, 1.0 / std::sqrt(n[1] * n[1] + n[2] * n[2]));
    } else {
        // Removes the part of T along n. For T = (1, 0, 0) and n = (0.6, 0, 0.8) this gives (0.8,
        // 0, -0.6).
        tangent = utils::normalized3(difference3(T, scaled(n, e)));
    }
    // Position and texture coordinates carry over, so later lookups read the same texel as for the
    // face itself.
    SurfaceHit out = interaction;
    out.normal = n;
    out.tangent = utils::normalized3(tangent);
    return out;
}

// May be called only when smoothBoundary is false, as the lobe is used without a null test.
double HomogeneousTranslucentMaterial::roughnessAt(const SurfaceHit& interaction) const {
    float alpha = 0.0f;
    transmissionLobe->sample(&alpha, 1, static_cast<float>(interaction.u), static_cast<float>(interaction.v),
                             textureOrigin, 0, true, true, 0);
    return alpha;
}

void HomogeneousTranslucentMaterial::applyTransmissionColor(const SurfaceHit& interaction,
                                                            RenderSpectrumT<float>& weight) const {
    if (transmissionColor.isEmpty()) return;
    RenderSpectrumT<float> color;
    color.count = channelCount;
    // A positive physical width maps u and v to pixels: u = 5 on a width of 10 and 200 pixels
    // gives x = 100. Without one the leading values of the image serve as a single colour for the
    // whole surface. Only the width is tested, so it has to come with a nonzero height.
    if (colorWidth > 0.0) {
        const double x = interaction.u / colorWidth * double(transmissionColor.getWidth());
        const double y = interaction.v / colorHeight * double(transmissionColor.getHeight());
        transmissionColor.sampleBilinearAt(x, y, color.values, true, true, std::uint64_t(channelCount), 0);
    } else {
        const std::uint64_t n = std::min<std::uint64_t>(channelCount, transmissionColor.getChannels());
        std::copy_n(transmissionColor.data(), n, color.values);
    }
    multiplyInPlace(weight, color);
}

ScatterSample HomogeneousTranslucentMaterial::sampleScattering(const SurfaceHit& interaction, const Vector3d& d,
                                                               float outsideIor, PathSampleGenerator& sampler) const {
    SurfaceHit framed;
    // A flat or missing normal map uses the face's frame by reference. framed is declared outside
    // the expression so that the reference stays valid when a new frame is built.
    const SurfaceHit& shading = normalMap.get() == flatNormalMap ? interaction : (framed = shadingFrame(interaction));
    const Vector3d& n = shading.normal;
    ScatterSample out;
    out.direction = d;
    out.weight.count = channelCount;
    // The side is judged by the face's own normal, since a normal map could tilt the shading
    // normal past a grazing ray.
    const bool fromOutside = dot3(interaction.normal, d) < 0.0;
    // The dielectric choice of both boundary kinds: reflection about `mirror` with the Fresnel
    // reflectance, else the refracted direction.
    const auto reflectOrRefract = [&](double u, const Fresnel& f, const Vector3d& mirror) {
        // Reflectances above 0.99999 reflect whatever u is, so the refracting branch never divides
        // by a share close to 0.
        if (f.reflectance > 0.99999 || f.totalReflection || u < f.reflectance) {
            out.direction = reflected(d, mirror);
            fillRatio(out.weight, f.reflectance, f.reflectance, channelCount);
            out.probability = f.reflectance;
        } else {
            out.direction = f.refracted;
            fillRatio(out.weight, 1.0 - f.reflectance, 1.0 - f.reflectance, channelCount);
            out.probability = 1.0 - f.reflectance;
            out.transmitted = true;
        }
    };
    // Different lobes mean that the specular one is zero, as update() rejects the rest. The
    // boundary is then rough only for light coming from outside, and light from inside meets it as
    // smooth.
    if (smoothBoundary || (!sameLobes && !fromOutside)) {
        const double u = draw(sampler);
        reflectOrRefract(u, fresnel(n, d, outsideIor, ior), n);
    } else if (sameLobes) {
        const double alpha = roughnessAt(shading);
        double u[2];
        sampler.generate(2, u);
        const Vector3d h = sampleGgxNormal(shading, alpha, u[0], u[1]);
        if (dot3(h, d) > 0.0) return out;
        const double u3 = draw(sampler);
        reflectOrRefract(u3, fresnel(n, d, outsideIor, ior), h);
    } else {
        // Reflection or transmission is decided first, with the shading normal. Reflection stays
        // mirror-like for want of a specular lobe, and only transmission draws the two further
        // numbers for a microfacet.
        const double u1 = draw(sampler);
        const Fresnel f = fresnel(n, d, outsideIor, ior);
        if (u1 >= f.reflectance) {
            out.probability = 1.0 - f.reflectance;
            double u[2];
            sampler.generate(2, u);
            Vector3d h = sampleGgxNormal(shading, roughnessAt(shading), u[0], u[1]);
            // A microfacet facing away from the ray cannot be hit from this side, so the shading
            // normal stands in for it.
            if (dot3(h, d) > 0.0) h = n;
            // Used for the refracted direction alone; weight and probability keep the reflectance
            // that made the choice. Total reflection at the tilted facet leaves no direction to
            // follow, and probability 0 marks the sample as void.
            const Fresnel through = fresnel(h, d, outsideIor, ior);
            if (through.totalReflection) {
                out.probability = 0.0;
                return out;
            }
            out.direction = through.refracted;
            fillRatio(out.weight, 1.0 - f.reflectance, 1.0 - f.reflectance, channelCount);
            out.transmitted = true;
        } else {
            out.direction = reflected(d, n);
            fillRatio(out.weight, f.reflectance, f.reflectance, channelCount);
            out.probability = f.reflectance;
        }
    }
    // Has to follow the fills above, which would overwrite the colour. Reflected light does not
    // pass through the coloured layer and keeps its weight.
    if (out.transmitted) applyTransmissionColor(interaction, out.weight);
    return out;
}

RenderSpectrumT<float> HomogeneousTranslucentMaterial::evaluate(const SurfaceHit& interaction, const Vector3d& a,
                                                                float, const Vector3d& b, double* pdfOut) const {
    RenderSpectrumT<float> out;
    const double alpha = smoothBoundary ? 0.0 : roughnessAt(interaction);
    // A lobe texel of 0 is a smooth boundary at that point.
    if (smoothBoundary || alpha < 1e-8) {
        if (pdfOut != nullptr) *pdfOut = 0.0;
        out.fill(0.0f, channelCount);
        return out;
    }
    if (pdfOut != nullptr) *pdfOut = pdf(interaction, a, b);
    if (!(a[2] > 0.0 && b[2] > 0.0)) return out;
    const Vector3d h = utils::normalized3(added(a, b));
    if (!(dot3(h, b) > 0.0)) return out;
    const double a2 = alpha * alpha;
    // The squared tangent of the angle to the z axis. The z components serve as cosines, so the
    // directions are expected in coordinates where the boundary normal runs along z.
    const double tanA = 1.0 / (a[2] * a[2]) - 1.0;
    const double tanB = 1.0 / (b[2] * b[2]) - 1.0;
    const double g = tanA > 0.0 && tanB > 0.0 ? 2.0 / (std::sqrt(1.0 + a2 * tanA) + std::sqrt(1.0 + a2 * tanB)) : 1.0;
    const double hz2 = h[2] * h[2];
    // For h along the normal q would be a2 / a2 = 1, so the default already fits; the test also
    // covers an hz2 rounded above 1.
    double d = 1.0;
    if (hz2 < 1.0) {
        const double q = a2 / (hz2 * a2 + 1.0 - hz2);
        d = q * q;
    }
    // Masking times the GGX density over 4 b[2], with a's cosine already multiplied in. Fresnel is
    // left out because the connect methods apply it. With a, b and h along z and alpha = 0.5 the
    // result is 0.318.
    out.fill(static_cast<float>(g * d / (4.0 * kPi) / (a2 * b[2])), channelCount);
    return out;
}

double HomogeneousTranslucentMaterial::pdf(const SurfaceHit& interaction, const Vector3d& a, const Vector3d& b) const {
    if (smoothBoundary) return 0.0;
    const double alpha = roughnessAt(interaction);
    if (alpha < 1e-8) return 0.0;
    const Vector3d h = utils::normalized3(added(a, b));
    const double e = dot3(b, h);
    // b and h are almost perpendicular only when a and b are nearly opposite; the division by 4e
    // below would then blow up.
    if (std::abs(e) < 1e-8) return 0.0;
    const double c = std::clamp(h[2], -1.0, 1.0);
    const double a2 = alpha * alpha;
    const double q = c * c * (a2 - 1.0) + 1.0;
    // The floor limits the peak of very smooth texels: alpha = 0.001 gives kPi * q * q = 3e-12,
    // which is raised to 1e-10. Results under 1e-8 are reported as 0.
    const double p = a2 / std::max(kPi * q * q, 1e-10) / (4.0 * e);
    return p < 1e-8 ? 0.0 : p;
}

namespace {

// The refracted connection from outsidePoint through the boundary point; false when neither
// way through refracts or the refracted direction runs along the boundary.
bool refractedConnection(const Vector3d& normal, const Vector3d& q, double outsideIor, double inside,
                         const Vector3d& innerPoint, const Vector3d& boundaryPoint, Fresnel& f, double& t) {
    f = fresnel(normal, q, outsideIor, inside);
    if (f.totalReflection) {
        // Retries with the ray reversed, which swaps the two indices, and turns the result back.
        // From 1.5 to 1 with a cosine of 0.5 there is no refraction, but from 1 to 1.5 k is 0.67.
        f = fresnel(normal, scaled(q, -1.0), outsideIor, inside);
        if (f.totalReflection) return false;
        f.refracted = scaled(f.refracted, -1.0);
    }
    const double along = dot3(normal, f.refracted);
    // t is the length along the refracted direction between the boundary plane and the inner
    // point, so innerPoint - t * refracted lies in that plane. A height of 2 and along = 0.8 give
    // 2.5. A zero along makes t unusable, and the return below rejects it.
    t = dot3(difference3(innerPoint, boundaryPoint), normal) / along;
    return along != 0.0 && std::isfinite(t);
}

}  // namespace

void HomogeneousTranslucentMaterial::connectThroughBoundary(const Vector3d& inside, SurfaceHit& interaction,
                                                            const Vector3d& outsidePoint, float outsideIor,
                                                            RenderSpectrumT<float>& valuesOut, double& pdfOut) const {
    // The inner direction only a rough boundary evaluates.
    const Vector3d a =
        smoothBoundary ? Vector3d{} : utils::normalized3(difference3(inside, interaction.position));
    const Vector3d q = utils::normalized3(difference3(interaction.position, outsidePoint));
    Fresnel f;
    double t = 0.0;
    if (!refractedConnection(interaction.normal, q, outsideIor, ior, inside, interaction.position, f, t)) {
        // A failed connection leaves the boundary point where it was and reports zero for both
        // values and pdf.
        pdfOut = 0.0;
        valuesOut.fill(0.0f, channelCount);
        return;
    }
    const float through = static_cast<float>(1.0 - f.reflectance);
    // attenuation has already put the Fresnel transmittance into the values; the pdf still needs
    // it as a factor.
    pdfOut = attenuation(t, through, 1.0f, valuesOut) * through;
    // Moves the point to where the refracted segment from inside meets the boundary plane. The
    // normal and the texture coordinates keep their old values, so the roughness lookup below
    // still reads the original texel.
    interaction.position = difference3(inside, scaled(f.refracted, t));
    if (!smoothBoundary) {
        double pdf2 = 0.0;
        multiplyInPlace(valuesOut, evaluate(interaction, a, outsideIor, q, &pdf2));
        pdfOut *= pdf2;
    }
}

void HomogeneousTranslucentMaterial::connectEntryToExit(float iorEntry, const SurfaceHit& entry,
                                                        const Vector3d& entryDirection, SurfaceHit& exit,
                                                        const Vector3d& outsidePoint, float iorExit,
                                                        RenderSpectrumT<float>& valuesOut, double& pdfOut) const {
    const Vector3d q = utils::normalized3(difference3(exit.position, outsidePoint));
    Fresnel f;
    double t = 0.0;
    if (!refractedConnection(exit.normal, q, iorExit, ior, entry.position, exit.position, f, t)) {
        pdfOut = 0.0;
        valuesOut.fill(0.0f, channelCount);
        return;
    }
    // Total reflection at the entry gives reflectance 1, which makes entering, and with it the
    // values and the pdf, zero.
    const double entryReflectance = fresnel(entry.normal, entryDirection, iorEntry, ior).reflectance;
    const float through = static_cast<float>(1.0 - f.reflectance);
    const float entering = static_cast<float>(1.0 - entryReflectance);
    // Both transmittances appear in the values and in the pdf. With reflectances of 0.04, s = 1
    // and a decay of 0.5 each comes to 0.96 * 0.5 * 0.96 = 0.46.
    pdfOut = entering * attenuation(t, through, entering, valuesOut) * through;
    exit.position = difference3(entry.position, scaled(f.refracted, t));
    if (!smoothBoundary) {
        // Computed after the exit has moved, so it follows the refracted segment and not the line
        // to the original exit point. Both rough evaluations below share it.
        const Vector3d inner = utils::normalized3(difference3(entry.position, exit.position));
        double pdfEntry = 0.0, pdfExit = 0.0;
        multiplyInPlace(valuesOut, evaluate(entry, inner, iorEntry, scaled(entryDirection, -1.0), &pdfEntry));
        multiplyInPlace(valuesOut, evaluate(exit, q, iorExit, inner, &pdfExit));
        pdfOut *= pdfEntry * pdfExit;
    }
}

}  // namespace KORVELT::translucency
