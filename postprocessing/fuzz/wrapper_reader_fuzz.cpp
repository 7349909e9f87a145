// Reads processing parameters with their steps from arbitrary bytes, as the server reads them
// from a client's frame: with a byte limit and the strategies the server registers. What reads
// must write again, and what that writes must read and write back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "libs/serialization/archiver.h"
#include "libs/serialization/polymorphic.h"
#include "postprocessing/processing_parameters_wrapper.h"
#include "processing/metadata/definition_sets.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Distribution::Protocol::ProcessingParameters;

// The 14 packet, RPC error and protocol error types of a connection come first.
class EarlierTypes : public ov::serialization::ArchivingStrategy {
public:
    bool write(ov::serialization::Archiver&, const object_view&, std::uint64_t) const override { return false; }
    bool read(ov::serialization::Unarchiver&, read_request&, std::uint64_t) const override { return false; }
    std::uint64_t getTypeCount() const override { return 14; }
};

const std::shared_ptr<ov::serialization::CombinedArchiving>& strategies() {
    static const auto archiving = [] {
        auto combined = std::make_shared<ov::serialization::CombinedArchiving>();
        combined->addStrategy(std::make_shared<EarlierTypes>());
        Libraries::Devices::Postprocessing::addProcessingArchiving(*combined);
        return combined;
    }();
    return archiving;
}

std::shared_ptr<ProcessingParameters> readParameters(const std::uint8_t* data, std::size_t size) {
    std::size_t position = 0;
    ov::serialization::Unarchiver unarchiver(strategies(), [&](void* destination, std::uint64_t count) {
        if (count) std::memcpy(destination, data + position, count);
        position += count;
    });
    unarchiver.setByteLimit(static_cast<std::int64_t>(size));
    return unarchiver.read<std::shared_ptr<ProcessingParameters>>();
}

Bytes writeParameters(const std::shared_ptr<ProcessingParameters>& parameters) {
    Bytes bytes;
    ov::serialization::Archiver archiver(strategies(), [&](const void* data, std::uint64_t count) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + count);
    });
    archiver.write(parameters);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A metadata step without definition sets is written with the default sets, whose first
    // load may report the problems of the machine's definition files; later loads never throw.
    static const bool defaultsLoaded = [] {
        try {
            Libraries::Materials::MetaData::loadDefaultDefinitionSets();
        } catch (const std::exception&) {
        }
        return true;
    }();
    (void)defaultsLoaded;
    std::shared_ptr<ProcessingParameters> parameters;
    try {
        parameters = readParameters(data, size);
    } catch (const std::exception&) {
        return 0;  // damaged input is refused with the archive's errors
    }
    // Older versions, repeated paths and odd enumeration words are normalised once; after that
    // the record is stable.
    const Bytes first = writeParameters(parameters);
    const Bytes second = writeParameters(readParameters(first.data(), first.size()));
    if (first != second) std::abort();
    return 0;
}
