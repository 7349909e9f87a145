// The factorised sampler: the BRDF table of a CPU decoder, factorised into products of an
// outgoing-direction table and a half-vector table, and its "com.orvane.FactorizedSampler" node.
#include <hdf5.h>

#include <random>
#include <string>

#include "axf/nodes/node_classes.h"
#include "processing/decode/cpu_samplers.h"
#include "processing/utils/brdf_sampler.h"
#include "processing/utils/logging.h"
#include "processing/utils/progress.h"

namespace KORVELT::decode {
namespace {

// Factors per BRDF table and products per half-vector factor.
constexpr int kRank = 4;
constexpr int kProducts = 1;

utils::Vector3f vector(const float* v) { return {v[0], v[1], v[2]}; }

void writeInt(axf::AxFBaseNode* node, const std::string& name, std::int32_t value) {
    node->writeDataset(name, &value, H5T_NATIVE_INT32, 4, 0, nullptr, nullptr);
}

// A dataset that cannot be read gives 0, which a caller cannot tell from a stored 0.
std::int32_t readInt(const axf::AxFBaseNode* node, const std::string& name) {
    std::int32_t value = 0;
    if (!node->readDataset(name, &value, 1, H5T_NATIVE_INT32)) return 0;
    return value;
}

void writeMatrix(axf::AxFBaseNode* node, const std::string& name, const utils::FactorMatrix& m) {
    const std::uint64_t extent[2] = {static_cast<std::uint64_t>(m.rows), static_cast<std::uint64_t>(m.cols)};
    node->writeFloatDataset(name, m.values.data(), 2, extent);
    node->clearDatasetDataType(name);
}

// Returns false with m untouched when the extent cannot be had. Once the extent is known m is
// already resized, so a failed value read also changes it.
bool readMatrix(const axf::AxFBaseNode* node, const std::string& name, utils::FactorMatrix& m) {
    std::uint64_t extent[2] = {0, 0};
    if (!node->getDatasetExtent(name, 2, extent)) return false;
    m.rows = static_cast<int>(extent[0]);
    m.cols = static_cast<int>(extent[1]);
    // An extent of {3, 5} gives 3 rows, 5 columns and 15 zeros; the buffer must have its full size
    // before the read fills it.
    m.values.assign(extent[0] * extent[1], 0.0f);
    return node->readFloatOrHalf(name, m.values.data(), m.values.size());
}

}  // namespace

// A new sampler has a null density. Until a load succeeds sample returns 0 with the direction (0,
// 0, -1), and pdf returns 0.
FactorizedSamplerCPU::FactorizedSamplerCPU() = default;
FactorizedSamplerCPU::~FactorizedSamplerCPU() = default;

// Needs a loaded sampler: density is used without a test, which sample and pdf make before they
// call this. The cache holds only for this wo.
void FactorizedSamplerCPU::prepareCache(const float wo[3], SamplerCache& cache) const {
    density->componentDensity(vector(wo), cache);
}

float FactorizedSamplerCPU::sample(float xi0, float xi1, float xi2, const float wo[3], const float*, float wi[3],
                                   const SamplerCache* cache) const {
    utils::Vector3f out{0.0f, 0.0f, -1.0f};
    float p = 0.0f;
    if (density) {
        SamplerCache local;
        // Without a cache the work for wo is repeated on every call; callers drawing many samples
        // for one wo should prepare it once. A cache passed in must come from the same wo.
        if (cache == nullptr) {
            prepareCache(wo, local);
            cache = &local;
        }
        p = density->sample(*cache, vector(wo), xi0, xi1, xi2, out);
    }
    // A density of 0 means no usable sample, so whatever direction was written is replaced by one
    // pointing below the surface.
    if (p == 0.0f) out = {0.0f, 0.0f, -1.0f};
    std::copy(out.begin(), out.end(), wi);
    return p;
}

float FactorizedSamplerCPU::pdf(const float wi[3], const float wo[3], const float*, const SamplerCache* cache) const {
    if (!density) return 0.0f;
    SamplerCache local;
    if (cache == nullptr) {
        prepareCache(wo, local);
        cache = &local;
    }
    // The outgoing direction goes first here, the reverse of this method's own parameter order.
    return density->pdf(*cache, vector(wo), vector(wi));
}

bool FactorizedSamplerCPU::loadFromNode(axf::AxFRepresentationNode* node, utils::ProgressListener* progress) {
    // A missing sampler node and one of another kind both give a null cast and false, leaving an
    // earlier density in place.
    auto* sampler = node != nullptr ? dynamic_cast<axf::AxFFactorizedSamplerNode*>(node->findSamplerNode()) : nullptr;
    if (sampler == nullptr) return false;
    const utils::Progress report(progress);
    const int numThetaO = readInt(sampler, "NumThetaO"), numPhiO = readInt(sampler, "NumPhiO");
    const int numThetaH = readInt(sampler, "NumThetaH"), numPhiH = readInt(sampler, "NumPhiH");
    const int K = readInt(sampler, "K");
    utils::FactorMatrix G, F;
    (void)readMatrix(sampler, "G", G);
    report.setProgress(1.0 / 3.0);
    (void)readMatrix(sampler, "F", F);
    report.setProgress(2.0 / 3.0);
    // The new density is built aside and moved in last, so an exception from build keeps the
    // previous one.
    auto built = std::make_unique<utils::FactorizedBRDFSampler>();
    built->build(numThetaO, numPhiO, numThetaH, numPhiH, K, G, F);
    density = std::move(built);
    report.setProgress(1.0);
    return true;
}

bool FactorizedSamplerCPU::loadFromCPUDecoder(axf::AxFRepresentationNode* node, const CPUDecoderInterface& decoder,
                                              utils::ProgressListener* progress) {
    int numThetaO = 0, numPhiO = 0, numThetaH = 0, numPhiH = 0, samples = 0;
    decoder.getBrdfTableResolution(numThetaO, numPhiO, numThetaH, numPhiH, samples);
    // A fixed seed and a fresh engine on each call give every load the same random sequence, so
    // the table does not vary through it.
    std::mt19937 engine(5489u);
    utils::FactorMatrix table;
    decoder.generateBrdfTable(table, engine);
    // These receive the factors from buildFromData, for storing below.
    utils::FactorMatrix G, F;
    auto built = std::make_unique<utils::FactorizedBRDFSampler>();
    built->buildFromData(numThetaO, numPhiO, numThetaH, numPhiH, kRank, kProducts, table, &G, &F, progress);
    density = std::move(built);

    // Storing is optional: with a null or read-only node the sampler is still ready and the result
    // true.
    if (node != nullptr && !node->isReadOnly()) {
        auto* stored = dynamic_cast<axf::AxFFactorizedSamplerNode*>(
            node->createSamplerNode(axf::AxFFactorizedSamplerNode::getTypeName()));
        if (stored == nullptr) {
            BOOST_LOG_SEV(utils::globalLogger(), utils::logSeverity(3))
                << L"FactorizedSampler could not be stored in file";
            // A failed store is only logged, since density is already usable.
            return true;
        }
        // The dataset names must match those loadFromNode reads. The counts come from the built
        // density, so they describe what was built rather than what was asked for.
        writeInt(stored, "NumThetaO", density->getNumThetaO());
        writeInt(stored, "NumPhiO", density->getNumPhiO());
        writeInt(stored, "NumThetaH", density->getNumThetaH());
        writeInt(stored, "NumPhiH", density->getNumPhiH());
        writeInt(stored, "K", kProducts);
        writeMatrix(stored, "F", F);
        writeMatrix(stored, "G", G);
    }
    return true;
}

}  // namespace KORVELT::decode
