// Process-wide constants of the processing library, built before main and released at exit:
// the instruments a multi-angle measurement can be reduced to, the creator stamp of preview
// images, two data paths of the scanner steps and three entry names of AxF documents. None
// changes after static initialisation, so readers need no lock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "libs/measurement/common/smart_enum.h"

namespace ov::measurement {
class DeviceDescription;
}

namespace KORVELT::constants {

// An instrument that a car-paint measurement can be reduced to (a virtual device).
class SupportedDeviceInterface {
public:
    using Resolution = std::optional<std::pair<std::size_t, std::size_t>>;

    virtual std::wstring getModelName() const = 0;
    virtual std::shared_ptr<ov::measurement::DeviceDescription> createDescription(
        const std::wstring& serialNumber, const Resolution& resolution) const = 0;
    virtual bool isSupported(const std::shared_ptr<const ov::measurement::DeviceDescription>& description) const = 0;

protected:
    // The entries are destroyed through the shared pointers that made them, as their own class.
    ~SupportedDeviceInterface() = default;
};

// The seven entries, in lookup order.
const std::vector<std::shared_ptr<const SupportedDeviceInterface>>& supportedDevices();

// The first entry whose model name equals the requested one ignoring case creates the
// description; null when no entry answers to it.
std::shared_ptr<ov::measurement::DeviceDescription> createSupportedDeviceDescription(
    const std::wstring& modelName, const std::wstring& serialNumber, const SupportedDeviceInterface::Resolution& resolution = std::nullopt);

struct ApplicationIdentityBase {
    enum value_type : int { Korvelt, DaVAzadurivIZE };
    static constexpr std::array<std::string_view, 2> keys = {"Korvelt", "DaVAzadurivIZE"};
};
using ApplicationIdentity = ov::SmartEnum<ApplicationIdentityBase>;

// Written into the parameters of every preview image as "Creator", "CreatorVersion" and
// "CreatorVersionSuffix".
struct PreviewCreatorStamp {
    ApplicationIdentity creator;
    std::array<std::int32_t, 3> creatorVersion;
    std::wstring creatorVersionSuffix;
};
const PreviewCreatorStamp& previewCreatorStamp();

// Relative to the current working directory; the BRDF-encoder step checks that it exists.
extern const std::wstring roughnessTablesPath;
// Resolved against the data root by the translucency-encoder step.
extern const std::wstring translucencySettingsPath;

// Entry names of AxF document trees.
extern const std::string tagMarkedDeprecatedEntryName;
extern const std::string valueEntryName;
extern const std::string versionEntryName;

}  // namespace KORVELT::constants

extern template class ov::SmartEnum<KORVELT::constants::ApplicationIdentityBase>;
