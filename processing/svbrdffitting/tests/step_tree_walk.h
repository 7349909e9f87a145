// Reads a built SVBRDF step tree without running it: every entry of a chain with its name,
// weight and step kind, and for BRDF fitting steps their display name, debug path, write mask,
// sampling, provider and the single-BRDF steps of their first context's fitter.
#pragma once

#include <cxxabi.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include <boost/smart_ptr/shared_ptr.hpp>

#include "processing/svbrdffitting/brdf_fitting_step.h"
#include "processing/svbrdffitting/brdf_fitting_thread.h"
#include "processing/svbrdffitting/fitting_step.h"
#include "processing/svbrdffitting/tests/svbrdf_fitter_test_support.h"

namespace KORVELT::fitting::svbrdffitting::test {

struct ChainEntry {
    std::string name;
    double weight = 0.0;
    std::string kind;  // "BrdfFittingStep", "SpatiallyDistributedBrdfFittingStep", "MultiStep", ...
    FittingStepPtr<float> step;
    // BRDF fitting steps only.
    std::wstring display;
    std::string debugPrefix;
    std::optional<std::uint32_t> mask;
    std::optional<SamplingOptions> sampling;
    const SampleIndexProvider<float>* provider = nullptr;
};

// The class name without namespaces and template arguments.
inline std::string shortTypeName(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                     std::free);
    std::string name = status == 0 && demangled ? demangled.get() : type.name();
    const std::size_t bracket = name.find('<');
    if (bracket != std::string::npos) name.erase(bracket);
    const std::size_t colon = name.rfind("::");
    if (colon != std::string::npos) name.erase(0, colon + 2);
    return name;
}

inline std::string stepKind(const FittingStep<float>& step) { return shortTypeName(typeid(step)); }

inline std::vector<ChainEntry> walkChain(const MultiStep<float>& chain) {
    std::vector<ChainEntry> entries;
    for (const auto& child : chain.getChildren()) {
        ChainEntry entry;
        entry.name = child.name;
        entry.weight = child.weight;
        entry.step = child.step;
        if (child.step) {
            entry.kind = stepKind(*child.step);
            if (const auto* fitting = dynamic_cast<const BrdfFittingStep<float>*>(child.step.get())) {
                entry.display = fitting->getName();
                entry.debugPrefix = fitting->getDebugPrefix();
                entry.mask = fitting->getOutputMask();
                entry.sampling = fitting->getSamplingOptions();
                entry.provider = fitting->getSampleIndexProvider().get();
            }
        }
        entries.push_back(entry);
    }
    return entries;
}

// The names of the named entries, in order (image dumps and other unnamed steps left out).
inline std::vector<std::string> entryNames(const MultiStep<float>& chain) {
    std::vector<std::string> names;
    for (const auto& child : chain.getChildren())
        if (!child.name.empty()) names.push_back(child.name);
    return names;
}

inline const ChainEntry* findEntry(const std::vector<ChainEntry>& entries, const std::string& name) {
    for (const auto& entry : entries)
        if (entry.name == name) return &entry;
    return nullptr;
}

// The step names of a BRDF fitting step's first context fitter (empty for unnamed steps).
inline std::vector<std::string> fitterStepNames(const FittingStep<float>& step) {
    const auto* fitting = dynamic_cast<const BrdfFittingStep<float>*>(&step);
    if (fitting == nullptr || fitting->getNumThreads() == 0 || !fitting->getThread(0)->getFitter()) return {};
    return stepNames(*fitting->getThread(0)->getFitter());
}

}  // namespace KORVELT::fitting::svbrdffitting::test
