// The linear coefficients step and its linear solve.
#include "processing/fitting/brdffitting/linear_coefficients_fitting_step.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/fitting/brdffitting/brdf_terms.h"
#include "processing/fitting/brdffitting/fitting_data_copy.h"
#include "processing/minimizer/linear_minimizer.h"
#include "processing/utils/numeric_routines.h"

namespace KORVELT::fitting::brdffitting {

namespace {

using Model = brdf::LambertBasedBrdfModel<float>;
using Minimizer = minimizer::LinearMinimizer<float>;

constexpr float kAmountThreshold = 1e-7f;
// How much lower a broader lobe's error must be than the grid's best to replace it.
constexpr float kClearlyBetter = 0.5f;
constexpr float kPiF = 3.1415927f;
constexpr int kRotationCount = 9;

// Bounds that may arrive crossed (a model's range read backwards) must not reach std::clamp.
float clampTo(float x, float lo, float hi) { return std::min(std::max(x, lo), hi); }

// The cube-root form of the single-amount fits: 0 for anything not positive.
float cubeRoot(float x) { return x > 0.0f ? KORVELT::utils::cubeRoot(x) : 0.0f; }

// The equations of one solve, kept for the error of the clamped solution: unweighted rows of a
// fixed length, the targets and the square roots of the weights.
struct EquationRecords {
    std::size_t width = 0;
    std::vector<float> rows;
    std::vector<float> targets;
    std::vector<float> roots;

    void reserve(std::size_t count) {
        rows.reserve(count * width);
        targets.reserve(count);
        roots.reserve(count);
    }
    void add(const float* row, float u, float s) {
        rows.insert(rows.end(), row, row + width);
        targets.push_back(u);
        roots.push_back(s);
    }
    std::size_t size() const { return targets.size(); }
    const float* row(std::size_t i) const { return rows.data() + i * width; }
};

struct Amounts {
    float diffuse;
    float specular;
    float sheen;
};

// True when the candidate is preferred: the first of specular and sheen whose being above the
// threshold differs decides; when neither differs, the strictly smaller error. The diffuse amount
// takes no part: a metal's is all but 0, and the candidates whose lobe or F0 misfit the highlight
// leave it above 0 (a chrome's roughness sampling took the sharpest lobe, with 2000 times the
// error of the one nearest the truth, for a diffuse amount clamped at 1 against 0).
bool preferred(const Amounts& candidate, float candidateError, const Amounts& best, float bestError) {
    const float c[2] = {candidate.specular, candidate.sheen};
    const float b[2] = {best.specular, best.sheen};
    for (int k = 0; k < 2; ++k) {
        const bool cs = c[k] > kAmountThreshold;
        const bool bs = b[k] > kAmountThreshold;
        if (cs != bs) return cs;
    }
    return candidateError < bestError;
}

std::vector<float> rotationCandidates() {
    std::vector<float> values;
    for (int k = 0; k < kRotationCount; ++k) values.push_back(static_cast<float>(k) * kPiF / 8.0f);
    return values;
}

std::vector<float> sheenCandidates(const Model& model) {
    const float hi = model.getMaxSheenRoughness();
    const float lo = model.getMinSheenRoughness();
    const float m = 0.05f * hi + 0.95f * lo;
    const float n = 0.99f * hi + 0.00999999f * lo;
    std::vector<float> values;
    for (int k = 0; k < 8; ++k) values.push_back(m + static_cast<float>(k) / 7.0f * (n - m));
    return values;
}

}  // namespace

// Evenly spaced in the packed Fresnel variable x from 5 to 0.8 (39.062565^(1/0.9) - 1).
std::vector<float> fresnelSamplingGrid() {
    const float end = 0.8f * (std::pow(39.062565f, 1.1111112f) - 1.0f);
    std::vector<float> values;
    for (int k = 0; k < 4; ++k) {
        const float x = 5.0f + static_cast<float>(k) * (end - 5.0f) / 3.0f;
        values.push_back(1.0108784f / std::pow(x + 1.0f, 0.9f) - 0.010878444f);
    }
    return values;
}

// Evenly spaced above the grid's top, up to 1: a metal's F0 lies above the grid, where every grid
// value leaves the specular amount at or beyond what a dielectric reflects.
std::vector<float> metalFresnelCandidates() {
    constexpr int kCount = 8;
    const float top = fresnelSamplingGrid().front();
    std::vector<float> values;
    for (int k = 1; k <= kCount; ++k)
        values.push_back(top + static_cast<float>(k) * (1.0f - top) / static_cast<float>(kCount + 1));
    return values;
}

bool fresnelOnBound(const Model& model, const float* fresnel, float distance) {
    std::vector<float> packed(static_cast<std::size_t>(std::max(model.getNumFresnelParameters(), 1)), 0.0f);
    model.prepareFresnelParametersForBoundedOptimization(fresnel, packed.data());
    const float centre = packed[0];
    const float step = distance * std::max(1.0f, std::abs(centre));
    for (const float offset : {-step, step}) {
        packed[0] = centre + offset;
        if (model.getFresnelBoundViolationCost(packed.data()) > 0.0f) return true;
    }
    return false;
}

float lobeParameterAtLowerGlossBound(const Model& model, int index) {
    return model.lobeParameterFromGloss(model.getGlossLowerBound(index), index);
}

float solveLinearCoefficients(const Model& model, const BrdfInputSamples& samples, const data::FittingData& data,
                              float& diffuseOut, float& specularOut, float& sheenOut, bool solveDiffuse,
                              bool solveSpecular, bool solveSheen, bool regularize, bool nonNegative,
                              Minimizer* minimizer) {
    const bool sheenModel = model.hasSheenLobe();
    if (solveSheen) {
        if (!sheenModel)
            throw std::runtime_error("Wrong configuration: Cannot solve for Sheen since BRDF model has no Sheen.");
        if (!solveDiffuse || !solveSpecular) throw std::runtime_error("Wrong configuration.");
    }
    sheenOut = 0.0f;
    const int lobes = model.getNumLobes();
    const int J = int(solveDiffuse) + (solveSpecular ? lobes : 0) + int(solveSheen);
    const std::uint64_t n = samples.getNumSingleChannelSamples();

    std::unique_ptr<Minimizer> owned;
    if (minimizer != nullptr) {
        minimizer->reset();
    } else {
        owned.reset(minimizer::createLinearMinimizer(2, static_cast<std::int64_t>(n), J, nonNegative, false));
        minimizer = owned.get();
    }

    float diffuse = data.diffuseAmount;
    float specular = data.specularAmount;
    float sheen = data.sheenAmount;
    const bool cubeRoots = J < 2;
    EquationRecords equations;
    std::vector<float> relativeWeights;

    if (lobes == 1) {
        equations.width = static_cast<std::size_t>(J);
        equations.reserve(n);
        std::vector<float> row;
        std::vector<float> scaled(equations.width);
        const BrdfSampleRecord* record = samples.getSingleChannelHead();
        for (std::uint64_t i = 0; i < n; ++i, record = record->next) {
            float u = record->channels()[0].value;
            const BrdfTerms t =
                sheenModel ? computeBrdfTermsWithSheen(model, *record, data) : computeBrdfTerms(model, *record, data);
            row.clear();
            if (solveDiffuse)
                row.push_back(t.diffuse);
            else
                u = std::max(u - t.diffuse * diffuse, 0.0f);
            if (solveSpecular)
                row.push_back(t.specular);
            else
                u = std::max(u - t.specular * specular, 0.0f);
            if (solveSheen)
                row.push_back(t.sheen);
            else
                u = std::max(u - t.sheen * sheen, 0.0f);
            const float s = std::sqrt(record->channels()[0].weight);
            if (cubeRoots) u = cubeRoot(u);
            equations.add(row.data(), u, s);
            if (!row.empty()) {
                for (std::size_t k = 0; k < row.size(); ++k)
                    scaled[k] = cubeRoots ? (row[k] > 0.0f ? KORVELT::utils::cubeRoot(row[k]) * s : 0.0f) : row[k] * s;
                minimizer->addEquation(scaled.data(), u * s);
            }
        }
        if (J > 0) {
            float x[3] = {0.0f, 0.0f, 0.0f};
            minimizer->solve(x);
            int k = 0;
            auto take = [&](float& amount) {
                amount = cubeRoots ? x[k] * x[k] * x[k] : x[k];
                ++k;
            };
            if (solveDiffuse) take(diffuse);
            if (solveSpecular) take(specular);
            if (solveSheen) take(sheen);
        }
    } else {
        if (sheenModel) throw std::runtime_error("Multi-lobe sampling not supported for models with microfacet sheen!");
        equations.width = static_cast<std::size_t>(lobes) + 1;
        equations.reserve(n);
        const BrdfSampleRecord* record = samples.getSingleChannelHead();
        for (std::uint64_t i = 0; i < n; ++i, record = record->next) {
            std::vector<float> t = computeLobeBrdfTerms(model, *record, data);
            float u = record->channels()[0].value;
            if (solveSpecular && !solveDiffuse) {
                u = std::max(u - t[0] * diffuse, 0.0f);
                t[0] = 0.0f;
            }
            if (solveDiffuse && !solveSpecular)
                throw std::runtime_error("Multi-lobe sampling does not support to solve for diffuse only!");
            const float s = std::sqrt(record->channels()[0].weight);
            equations.add(t.data(), u, s);
            for (float& v : t) v *= s;
            minimizer->addEquation(solveDiffuse ? t.data() : t.data() + 1, u * s);
        }
        const int stride = model.isAnisotropic() ? 3 : 2;
        std::vector<float> x(equations.width);
        x[0] = diffuse;
        for (int j = 0; j < lobes; ++j) x[j + 1] = data.specularLobeParameters[j * stride + stride - 1] * specular;
        if (J > 0) minimizer->solve(solveDiffuse ? x.data() : x.data() + 1);
        diffuse = x[0];
        float sum = 0.0f;
        for (int j = 0; j < lobes; ++j) sum += x[j + 1];
        specular = sum;
        relativeWeights.resize(lobes);
        for (int j = 0; j < lobes; ++j) relativeWeights[j] = x[j + 1] / sum;
    }

    diffuse = std::clamp(diffuse, 0.0f, 1.0f);
    const float N =
        model.getFresnelNormalization(data.fresnelParameters != nullptr ? data.fresnelParameters[0] : -1.0f);
    specular = std::clamp(specular, 0.0f, N);
    if (sheenModel) sheen = std::clamp(sheen, 0.0f, 1.0f);

    float E = 0.0f;
    if (lobes == 1) {
        float B = 1.0f;
        if (regularize) {
            const float P = lobeParameterAtLowerGlossBound(model, samples.isMostPositionsFlagged() ? 1 : 0);
            const float p0 = data.specularLobeParameters[0];
            const float p1 = model.isAnisotropic() ? data.specularLobeParameters[1] : p0;
            // The factor favours wide lobes. For a lobe parameter that grows with the gloss (an
            // exponent) the difference is negative, the factor fell below 0 and the error with
            // it, and the smallest error was the worst lobe: the factor only ever penalises.
            B = std::max(1.0f, 1.0f + 0.1f * (P * P - p0 * p1));
        }
        float amounts[3];
        int k = 0;
        if (solveDiffuse) amounts[k++] = diffuse;
        if (solveSpecular) amounts[k++] = specular;
        if (solveSheen) amounts[k++] = sheen;
        float sum = 0.0f;
        for (std::size_t i = 0; i < equations.size(); ++i) {
            const float* row = equations.row(i);
            float predicted = 0.0f;
            for (std::size_t e = 0; e < equations.width; ++e) {
                const float v = row[e] * amounts[e];
                predicted += cubeRoots ? cubeRoot(v) : v;
            }
            const float r = predicted - equations.targets[i];
            sum += r * r * (equations.roots[i] * equations.roots[i]);
        }
        E = B * sum;
    } else {
        for (std::size_t i = 0; i < equations.size(); ++i) {
            const float* t = equations.row(i);
            float predicted = diffuse * t[0];
            for (int j = 0; j < lobes; ++j) predicted += specular * t[j + 1] * relativeWeights[j];
            const float r = predicted - equations.targets[i];
            E += r * r * (equations.roots[i] * equations.roots[i]);
        }
    }

    diffuseOut = diffuse;
    specularOut = specular;
    sheenOut = sheen;
    return E;
}

LinearCoefficientsFittingStep::LinearCoefficientsFittingStep(const Model* model, const Options& options)
    : model(model), options(options) {}

std::vector<float> LinearCoefficientsFittingStep::makeLobeCandidates(float start, float end, int count) const {
    std::vector<float> values;
    for (int i = 0; i < count; ++i) {
        const float c = count > 1 ? static_cast<float>(i) / static_cast<float>(count - 1) : 0.0f;
        values.push_back(model->lobeParameterFromGloss((1.0f - c) * start + c * end, 0));
    }
    return values;
}

// The search flags in force, after the model's and the fit record's conditions.
struct LinearCoefficientsFittingStep::Search {
    bool lobe, anisotropy, fresnel, rotation, sheen, fromGloss, anisotropic;
    int idx;  // the gloss bounds' index
};

// The candidate lists of the flags in force, each empty where its flag is off.
struct LinearCoefficientsFittingStep::Candidates {
    std::vector<float> lobe;
    std::vector<std::vector<float>> fresnel;  // each a full set of Fresnel parameters
    std::vector<float> rotation;
    std::vector<float> sheen;
};

// The best candidate so far and the smallest error at each rotation.
struct LinearCoefficientsFittingStep::Best {
    bool found = false;
    Amounts amounts{0.0f, 0.0f, 0.0f};
    float error = 0.0f;
    std::vector<float> perRotation;
};

LinearCoefficientsFittingStep::Candidates LinearCoefficientsFittingStep::candidatesOf(
    const Search& search, const data::FittingData& data) const {
    Candidates out;
    const float glossLow = model->getGlossLowerBound(search.idx);
    const float glossHigh = model->getGlossUpperBound(search.idx);
    if (search.lobe) {
        if (search.fromGloss) {
            const float g = std::clamp(model->glossFromLobeParameter(data.specularLobeParameters[0], 0), 0.0f, 1.0f);
            const float S = 0.9f * g * g;
            const float H = 0.5f * g + 0.5f;
            out.lobe =
                makeLobeCandidates((1.0f - S) * glossLow + S * glossHigh, (1.0f - H) * glossLow + H * glossHigh, 5);
        } else {
            out.lobe =
                makeLobeCandidates(0.75f * glossLow + 0.25f * glossHigh, 0.00999999f * glossLow + 0.99f * glossHigh, 8);
        }
    }
    // The F0 candidates: the grid, then the record's own, so that the grid only replaces it when
    // it fits better. An F0 on its bound is left out: the grid is what takes the fit off it (a
    // metal started at 1).
    const int numFresnelParameters = model->getNumFresnelParameters();
    if (search.fresnel) {
        for (const float f0 : fresnelSamplingGrid()) out.fresnel.emplace_back(numFresnelParameters, f0);
        if (!fresnelOnBound(*model, data.fresnelParameters))
            out.fresnel.emplace_back(data.fresnelParameters, data.fresnelParameters + numFresnelParameters);
    }
    if (search.rotation) out.rotation = rotationCandidates();
    if (search.sheen) out.sheen = sheenCandidates(*model);
    return out;
}

std::vector<float> LinearCoefficientsFittingStep::secondLobeCandidates(float first,
                                                                       const std::vector<float>& lobeValues,
                                                                       bool fromGloss) const {
    if (!fromGloss) {
        std::vector<float> values;
        for (float v : lobeValues)
            if (!(v < first)) values.push_back(v);
        return values;
    }
    const float v = model->glossFromLobeParameter(first, 0);
    const float w = std::clamp(4.0f * v - 3.1f, 0.0f, 1.0f);
    const float vTop = clampTo(v, w, 1.0f);
    int count = 5;
    if (w == 0.0f) count = std::min(static_cast<int>(std::floor((vTop - w) / 0.1f)) + 1, 5);
    if (vTop > w + 0.01f && count < 2) count = 2;
    return makeLobeCandidates(w, vTop, count);
}

// Rotations searched without lobes: the working lobe starts from the samples' width range (or
// as it is, with the lobe range from its gloss), scaled towards the lower gloss bound's lobe and
// made anisotropic by at least 1.25.
void LinearCoefficientsFittingStep::startRotationOnly(const Search& search, const BrdfInputSamples& samples,
                                                      float* lobe) const {
    const float R = lobeParameterAtLowerGlossBound(*model, search.idx);
    if (!search.fromGloss) {
        const float W = model->lobeParameterFromGloss(model->getGlossUpperBound(search.idx), 0);
        const std::pair<float, float> widths = samples.estimateLobeWidthRange(true, 0.5f);
        lobe[0] = clampTo(model->lobeParameterFromWidth(widths.first), W, R);
        lobe[1] = clampTo(model->lobeParameterFromWidth(widths.second), W, R);
    }
    const float mean = 0.5f * (lobe[0] + lobe[1]);
    const float scale = std::min(R / mean, 1.5f);
    lobe[0] *= scale;
    lobe[1] *= scale;
    if (std::max(lobe[0], lobe[1]) / std::min(lobe[0], lobe[1]) < 1.25f) {
        const float scaledMean = 0.5f * (lobe[0] + lobe[1]);
        lobe[0] = scaledMean / 1.118034f;
        lobe[1] = scaledMean * 1.118034f;
    }
}

// The nested search over rotation, F0, first and second lobe parameter and sheen roughness: every
// combination's amounts solved into `best` by the preference order, the values searched copied
// into `data` with each better candidate.
void LinearCoefficientsFittingStep::searchCandidates(const Search& search, Candidates& candidates,
                                                     const BrdfInputSamples& samples, data::FittingData& copy,
                                                     data::FittingData& data, Minimizer& solver, Best& best) {
    const int numLobeParameters = model->getNumSpecularLobeParameters();
    const int numFresnelParameters = model->getNumFresnelParameters();
    const int numSheenParameters = model->getNumSheenLobeParameters();
    const bool sheenModel = model->hasSheenLobe();
    auto evaluate = [&](std::size_t rotationIndex) {
        Amounts a{0.0f, 0.0f, 0.0f};
        const float E = solveLinearCoefficients(*model, samples, copy, a.diffuse, a.specular, a.sheen,
                                                options.solveDiffuse, options.solveSpecular, options.solveSheen,
                                                search.lobe, options.nonNegative, &solver);
        ++iterations;
        best.perRotation[rotationIndex] = std::min(best.perRotation[rotationIndex], E);
        if (!best.found || preferred(a, E, best.amounts, best.error)) {
            best.found = true;
            best.amounts = a;
            best.error = E;
            if (search.lobe) std::copy_n(copy.specularLobeParameters, numLobeParameters, data.specularLobeParameters);
            if (search.fresnel) std::copy_n(copy.fresnelParameters, numFresnelParameters, data.fresnelParameters);
            if (search.rotation) data.rotation = copy.rotation;
            if (search.sheen) std::copy_n(copy.sheenLobeParameters, numSheenParameters, data.sheenLobeParameters);
        }
        return a.specular <= kAmountThreshold;
    };

    const std::size_t rotationCount = best.perRotation.size();
    const std::size_t lobeCount = search.lobe ? candidates.lobe.size() : 1;
    const std::size_t sheenCount = search.sheen ? candidates.sheen.size() : 1;
    std::vector<std::vector<float>>& fresnelSets = candidates.fresnel;
    bool metalsTried = false;
    for (std::size_t i = 0; i < rotationCount; ++i) {
        if (search.rotation) copy.rotation = candidates.rotation[i];
        for (std::size_t f = 0; f < (search.fresnel ? fresnelSets.size() : 1); ++f) {
            if (search.fresnel) std::copy(fresnelSets[f].begin(), fresnelSets[f].end(), copy.fresnelParameters);
            for (std::size_t l = 0; l < lobeCount; ++l) {
                float first = 0.0f;
                if (search.lobe) {
                    first = candidates.lobe[l];
                    copy.specularLobeParameters[0] = first;
                }
                const std::vector<float> secondValues =
                    search.anisotropy ? secondLobeCandidates(first, candidates.lobe, search.fromGloss)
                                      : std::vector<float>();
                const std::size_t secondCount = search.anisotropy ? secondValues.size() : 1;
                bool marked = false;
                for (std::size_t s = 0; s < secondCount; ++s) {
                    if (search.anisotropic) {
                        if (search.anisotropy)
                            copy.specularLobeParameters[1] = secondValues[s];
                        else if (search.lobe)
                            copy.specularLobeParameters[1] = first;
                    }
                    bool endSecondLoop = false;
                    for (std::size_t h = 0; h < sheenCount; ++h) {
                        if (search.sheen)
                            std::fill_n(copy.sheenLobeParameters, numSheenParameters, candidates.sheen[h]);
                        if (i > 0 && numLobeParameters >= 2) {
                            const float p0 = copy.specularLobeParameters[0];
                            const float p1 = copy.specularLobeParameters[1];
                            // Near-isotropic lobes look the same at every rotation: the first one covers them.
                            if (std::min(p0, p1) / std::max(p0, p1) > 0.99f) continue;
                        }
                        if (!evaluate(i)) continue;
                        if (!sheenModel) {
                            endSecondLoop = true;
                            marked = true;
                            break;
                        }
                        if (!search.sheen) {
                            marked = true;
                            break;
                        }
                    }
                    if (endSecondLoop) break;
                }
                if (marked && !search.anisotropy && !search.sheen) break;
            }
            // Where every candidate so far leaves the specular amount at 1 or beyond (its bound, or
            // Cook-Torrance's room up to 1 / F0, where a dielectric's F0 would need a metal's
            // amount), F0 lies above them: the search goes on above the grid.
            if (search.fresnel && !metalsTried && f + 1 == fresnelSets.size() && best.found &&
                best.amounts.specular >=
                    0.9999f * std::min(1.0f, model->getFresnelNormalization(data.fresnelParameters[0]))) {
                metalsTried = true;
                for (const float f0 : metalFresnelCandidates()) fresnelSets.emplace_back(numFresnelParameters, f0);
            }
        }
    }
}

void LinearCoefficientsFittingStep::searchBroaderLobes(const Search& search, Candidates& candidates,
                                                       const BrdfInputSamples& samples, data::FittingData& copy,
                                                       data::FittingData& data, Minimizer& solver, Best& best) {
    const int numLobeParameters = model->getNumSpecularLobeParameters();
    const int numFresnelParameters = search.fresnel ? model->getNumFresnelParameters() : 0;
    const int numSheenParameters = search.sheen ? model->getNumSheenLobeParameters() : 0;
    const Best gridBest = best;
    const std::vector<float> lobe(data.specularLobeParameters, data.specularLobeParameters + numLobeParameters);
    const std::vector<float> fresnel(data.fresnelParameters, data.fresnelParameters + numFresnelParameters);
    const std::vector<float> sheen(data.sheenLobeParameters, data.sheenLobeParameters + numSheenParameters);
    const float rotation = data.rotation;
    const float glossLow = model->getGlossLowerBound(search.idx);
    const float glossHigh = model->getGlossUpperBound(search.idx);
    // The grid's own lobes stay for a second width.
    std::vector<float> broader =
        makeLobeCandidates(0.97f * glossLow + 0.03f * glossHigh, 0.82f * glossLow + 0.18f * glossHigh, 4);
    broader.insert(broader.end(), candidates.lobe.begin(), candidates.lobe.end());
    Candidates wider = candidates;
    wider.lobe = std::move(broader);
    best.found = false;
    best.perRotation.assign(best.perRotation.size(), std::numeric_limits<float>::infinity());
    searchCandidates(search, wider, samples, copy, data, solver, best);
    if (best.found && best.error < kClearlyBetter * gridBest.error) return;
    best = gridBest;
    std::copy(lobe.begin(), lobe.end(), data.specularLobeParameters);
    std::copy(fresnel.begin(), fresnel.end(), data.fresnelParameters);
    std::copy(sheen.begin(), sheen.end(), data.sheenLobeParameters);
    data.rotation = rotation;
}

namespace {

// The rotation between the best grid angle's neighbours at the vertex of the parabola through
// the three angles' smallest errors.
void refineRotation(const std::vector<float>& rotationValues, const std::vector<float>& bestPerRotation,
                    float& rotation) {
    const std::size_t rotationCount = rotationValues.size();
    std::size_t m = 0;
    for (std::size_t k = 1; k < rotationCount; ++k)
        if (bestPerRotation[k] < bestPerRotation[m]) m = k;
    const std::size_t right = (m + 1) % rotationCount;
    const std::size_t left = m == 0 ? rotationCount - 1 : m - 1;
    float al = rotationValues[left];
    const float am = rotationValues[m];
    float ar = rotationValues[right];
    if (al > am) al -= kPiF;
    if (ar < am) ar += kPiF;
    // At the ends of the grid the neighbour across the wrap has the centre's orientation (0
    // and pi are one): two equal angles make the three-point system singular and the grid
    // angle stays. The solver would answer such a system with its minimum-norm solution,
    // whose vertex means nothing, so it is not asked.
    if (al == am || ar == am) return;
    const std::unique_ptr<Minimizer> parabola(minimizer::createLinearMinimizer(2, 3, 3, false, false));
    const float xs[3] = {al, am, ar};
    const float ys[3] = {bestPerRotation[left], bestPerRotation[m], bestPerRotation[right]};
    for (int k = 0; k < 3; ++k) {
        const float row[3] = {xs[k] * xs[k], xs[k], 1.0f};
        parabola->addEquation(row, ys[k]);
    }
    float coefficients[3] = {0.0f, 0.0f, 0.0f};
    parabola->solve(coefficients);
    if (coefficients[0] > 1e-7f) rotation = -coefficients[1] / (2.0f * coefficients[0]);
}

}  // namespace

void LinearCoefficientsFittingStep::execInternal(const BrdfInputSamples& samples, data::FittingData& data) {
    iterations = 0;
    const std::uint64_t n = samples.getNumSingleChannelSamples();
    const int lobes = model->getNumLobes();
    const int K = int(options.solveDiffuse) + int(options.solveSheen) + (options.solveSpecular ? lobes : 0);
    if (n < static_cast<std::uint64_t>(K)) return;

    Search search;
    search.anisotropic = model->isAnisotropic();
    search.lobe = options.sampleLobe && data.specularLobeParameters != nullptr;
    search.anisotropy = options.sampleAnisotropy && search.lobe && search.anisotropic;
    search.fresnel = options.sampleFresnel && model->hasFresnel() && data.fresnelParameters != nullptr;
    search.rotation = options.sampleRotation && search.anisotropic;
    search.sheen = options.sampleSheen && model->hasSheenLobe() && data.sheenLobeParameters != nullptr;
    search.fromGloss = options.lobeRangeFromGloss;
    search.idx = samples.isMostPositionsFlagged() ? 1 : 0;
    Candidates candidates = candidatesOf(search, data);

    data::FittingDataCopy working(data, model->getNumSpecularLobeParameters(), model->getNumFresnelParameters(),
                                  samples.getNumChannels(), 0, 0, model->getNumSheenLobeParameters());
    data::FittingData& copy = working.get();
    const float d0 = data.diffuseAmount;
    const bool rotationOnly = search.rotation && !search.lobe && !search.sheen;
    if (rotationOnly) startRotationOnly(search, samples, copy.specularLobeParameters);

    const std::unique_ptr<Minimizer> solver(
        minimizer::createLinearMinimizer(2, static_cast<std::int64_t>(n), K, options.nonNegative, false));
    Best best;
    best.perRotation.assign(search.rotation ? candidates.rotation.size() : 1, std::numeric_limits<float>::infinity());
    searchCandidates(search, candidates, samples, copy, data, *solver, best);
    // A best lobe at the grid's broadest end may lie broader still, down to the gloss bound (a
    // broad lobe the grid does not reach, whose amount the fit would otherwise hand to the diffuse
    // term). Broader lobes are searched there, and taken only where they fit clearly better: next
    // to the grid's end a broader lobe fits about as well and leads the fit into the wrong basin.
    if (search.lobe && !search.fromGloss && best.found && best.amounts.specular > kAmountThreshold &&
        !candidates.lobe.empty() && data.specularLobeParameters[0] == candidates.lobe.front())
        searchBroaderLobes(search, candidates, samples, copy, data, *solver, best);

    if (!rotationOnly) {
        data.diffuseAmount = best.amounts.diffuse;
        data.specularAmount = best.amounts.specular;
        data.sheenAmount = best.amounts.sheen;
    }
    if (!options.solveDiffuse) data.diffuseAmount = d0;
    if (search.rotation && best.amounts.specular > kAmountThreshold)
        refineRotation(candidates.rotation, best.perRotation, data.rotation);

    error = std::sqrt(best.error) / static_cast<float>(n);
}

}  // namespace KORVELT::fitting::brdffitting
