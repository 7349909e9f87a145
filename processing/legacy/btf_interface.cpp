/*
 * Finds the decoder for a legacy file and wraps it in a handle. open calls createDecoder, which
 * tries the kinds one after another, and passes the winner to the constructor. The constructor
 * fills in a missing BRDF sampler by tabulating the decoder itself, so opening such a file takes
 * extra time after the decoding.
 */
#include "processing/legacy/btf_interface.h"

#include <optional>

#include "processing/legacy/cpa_decoder_t.h"
#include "processing/legacy/decoder_t.h"
#include "processing/legacy/svbrdf_decoder.h"
#include "processing/utils/brdf_sampler.h"
#include "processing/utils/logging.h"
#include "processing/utils/progress.h"

namespace KORVELT::legacy::btfdecode {

namespace {

// Each attempt has its own decoder. One that rejects the file is destroyed on return, so nothing
// it read reaches the next kind.
template <class Decoder>
std::unique_ptr<DecodeWrapper> tryKind(const std::wstring& path, unsigned option, utils::ProgressListener* listener) {
    auto decoder = std::make_unique<Decoder>();
    if (!decoder->open(path, option, listener)) return nullptr;
    return decoder;
}

}  // namespace

std::unique_ptr<DecodeWrapper> createDecoder(const std::wstring& path, unsigned option,
                                             utils::ProgressListener* listener) {
    if (auto decoder = tryKind<DecoderT<dfmf>>(path, option, listener)) return decoder;
    if (auto decoder = tryKind<DecoderT<bwf>>(path, option, listener)) return decoder;
    if (auto decoder = tryKind<DecoderT<pvf>>(path, option, listener)) return decoder;
    if (auto decoder = tryKind<DecoderT<cpa>>(path, option, listener)) return decoder;
    if (auto decoder = tryKind<svbrdf>(path, option, listener)) return decoder;
    return nullptr;
}

// decoder is declared before isSvbrdf and therefore initialised first; the cast reads the member,
// as the parameter has been moved from by then. A null decoder gives false and leaves through the
// first test below.
BtfInterfaceSimple::BtfInterfaceSimple(std::unique_ptr<DecodeWrapper> newDecoder)
    : decoder(std::move(newDecoder)), isSvbrdf(dynamic_cast<svbrdf*>(decoder.get()) != nullptr) {
    if (decoder == nullptr || isSvbrdf || decoder->getMeasurementHeader()->brdfSampler != nullptr) return;
    BOOST_LOG_SEV(utils::globalLogger(), utils::logSeverity(base::logging::ESeverityBase::info))
        << L"Compute BrdfSampler on the fly...\n";
    utils::FactorMatrix table;
    auto sampler = std::make_shared<utils::FactorizedBRDFSampler>();
    if (auto* carPaint = dynamic_cast<DecoderT<cpa>*>(decoder.get())) {
        // The table has one row per half vector, 128 x 16 = 2048, and one column per view, 16 x 16
        // = 256. The other branch uses 32 x 16 = 512 rows. These products must match the counts
        // passed to the tabulation and to buildFromData.
        table.rows = 2048;
        table.cols = 256;
        table.values.assign(2048 * 256, 0.0f);
        carPaint->payload.tabulateBrdf(table.values.data(), 16, 16, 128, 16, true);
        sampler->buildFromData(16, 16, 128, 16, 6, 1, table, nullptr, nullptr, nullptr);
    } else {
        table.rows = 512;
        table.cols = 256;
        table.values.assign(512 * 256, 0.0f);
        computeBrdfSamplingTable(*decoder, table, 16, 16, 32, 16);
        sampler->buildFromData(16, 16, 32, 16, 4, 1, table, nullptr, nullptr, nullptr);
    }
    decoder->setBrdfSampler(std::move(sampler));
}

// Defined here because the header only forward-declares DecodeWrapper, and deleting it through
// unique_ptr needs the complete type.
BtfInterfaceSimple::~BtfInterfaceSimple() = default;

BtfInterfaceSimple* BtfInterfaceSimple::open(const std::wstring& path, unsigned option,
                                             utils::ProgressListener* listener) {
    std::unique_ptr<DecodeWrapper> decoder;
    {
        // The proxy lives only in this block, so it is gone before the listener is used directly
        // below.
        std::optional<utils::SubProgressListenerProxy> proxy;
        if (listener != nullptr) proxy.emplace(listener, 0.0, 0.9, L"", L"");
        decoder = createDecoder(path, option, proxy ? &*proxy : nullptr);
    }
    if (decoder == nullptr) {
        if (listener != nullptr) listener->setProgress(1.0);
        return nullptr;
    }
    // The caller owns the returned handle; BtfInterfaceSimple::Deleter lets a unique_ptr hold it.
    return new BtfInterfaceSimple(std::move(decoder));
}

}  // namespace KORVELT::legacy::btfdecode
