// A kind of processing parameters for the master's tests, benchmarks and fuzz target: the
// server only stores and forwards parameters, so any archivable kind serves.
#pragma once

#include <memory>
#include <string>
#include <tuple>

#include "libs/serialization/polymorphic.h"
#include "server/protocol/records.h"

namespace Distribution::testing {

struct TestParameters : Protocol::ProcessingParameters {
    TestParameters() = default;
    explicit TestParameters(std::string name, std::wstring path = L"") : name(std::move(name)), path(std::move(path)) {}
    explicit TestParameters(const ov::serialization::UnarchivingKey&) {}

    static constexpr std::int32_t archiveVersion = 1;
    void archive(ov::serialization::Archiver& archiver, std::int32_t) const {
        archiver.write(name);
        archiver.write(path);
    }
    void unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t) {
        unarchiver.read(name);
        unarchiver.read(path);
    }

    std::string name;
    std::wstring path;
};

using TestParametersArchiving = ov::serialization::PolymorphicArchiving<Protocol::ProcessingParameters, std::tuple<TestParameters>>;

inline Protocol::JobParameters makeParameters(const std::string& name, const std::wstring& path = L"") {
    Protocol::JobParameters parameters;
    parameters.processingParameters = std::make_shared<TestParameters>(name, path);
    return parameters;
}

// The name of a job's test parameters; empty when it holds none or another kind.
inline std::string nameOf(const Protocol::JobParameters& parameters) {
    auto test = std::dynamic_pointer_cast<TestParameters>(parameters.processingParameters);
    return test ? test->name : std::string();
}

}  // namespace Distribution::testing
