/*
 * Keeps a fixed table of device entries, each of which can name its model, build a description for
 * a serial number and tell whether a given description belongs to it. Creation by name walks this
 * table, while the recognition test is left to callers, who reach the entries through the table
 * accessor. The creator stamp and the shared paths and entry names are constants beside it. The
 * table, stamp and strings are set up during static initialisation, so initialisers in other
 * source files must not depend on them.
 */
#include "processing/constants/constants.h"

#include <locale>

#include "libs/measurement/common/detail/smart_enum_impl.h"
#include "libs/measurement/devices/fixed_geometry_device_description.h"
#include "libs/measurement/devices/zr5_device_description.h"
#include "libs/measurement/devices/zr5f_device_description.h"
#include "libs/measurement/devices/zr9x_device_description.h"
#include "libs/measurement/devices/zrkx_device_description.h"

// Instantiates the enumeration's members here, where the implementation header is included. It has
// to stand outside the namespace below, because the template belongs to ov.
template class ov::SmartEnum<KORVELT::constants::ApplicationIdentityBase>;

namespace KORVELT::constants {
namespace {

namespace m = ov::measurement;

// Both texts upper-cased character by character in the classic locale; equal lengths.
bool equalsIgnoringCase(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    // The classic locale keeps matching independent of the global locale, so a model name compares
    // the same on every user's machine.
    const auto& facet = std::use_facet<std::ctype<wchar_t>>(std::locale::classic());
    for (std::size_t i = 0; i < a.size(); ++i)
        if (facet.toupper(a[i]) != facet.toupper(b[i])) return false;
    return true;
}

// A description of the entry's class, or any multi-angle description whose model is the
// entry's model name.
template <class Description>
bool supportsKind(const std::shared_ptr<const m::DeviceDescription>& description, const std::wstring& model) {
    if (!description) return false;
    // The cast also accepts classes derived from Description. The name is compared when this
    // fails, which lets a multi-angle description of another class pass if its model differs from
    // the entry's at most in case.
    if (dynamic_cast<const Description*>(description.get())) return true;
    const auto* multiAngle = dynamic_cast<const m::MultiAngleDeviceDescription*>(description.get());
    return multiAngle && equalsIgnoringCase(multiAngle->getModel(), model);
}

// The value is a plain int, cast to the enumeration's own type, so one template serves different
// instrument enumerations. It affects the model name and thereby the name match, but not the
// description, which is built from the serial number alone. Description, Enumeration and value
// must therefore be chosen to fit each other in the table.
template <class Description, class Enumeration, int value>
class SupportedGenericMultiAngleDevice final : public SupportedDeviceInterface {
public:
    std::wstring getModelName() const override {
        Enumeration type;
        type.assign(static_cast<typename Enumeration::value_type>(value));
        return Description::getModelName(type);
    }
    std::shared_ptr<m::DeviceDescription> createDescription(const std::wstring& serial, const Resolution&) const override {
        return std::make_shared<Description>(serial);
    }
    bool isSupported(const std::shared_ptr<const m::DeviceDescription>& description) const override {
        return supportsKind<Description>(description, getModelName());
    }
};

// For descriptions whose model is asked of an object: a temporary with an empty serial number is
// built for each query and dropped again.
template <class Description>
class SupportedGenericZR98Device final : public SupportedDeviceInterface {
public:
    std::wstring getModelName() const override { return Description(std::wstring()).getModel(); }
    std::shared_ptr<m::DeviceDescription> createDescription(const std::wstring& serial, const Resolution&) const override {
        return std::make_shared<Description>(serial);
    }
    bool isSupported(const std::shared_ptr<const m::DeviceDescription>& description) const override {
        return supportsKind<Description>(description, getModelName());
    }
};

// Has its own class because the description's constructor takes the instrument type as well as the
// serial number. Name and description use the same type(), so they cannot drift apart. Recognition
// goes by class first and does not compare the instrument type.
class SupportedDeviceZenofluxGO final : public SupportedDeviceInterface {
    static m::ZR5DeviceDescription::InstrumentType type() {
        m::ZR5DeviceDescription::InstrumentType t;
        t.assign(m::ZR5InstrumentTypeBase::JY5A_ZF);
        return t;
    }

public:
    std::wstring getModelName() const override { return m::ZR5DeviceDescription::getModelName(type(), 5); }
    std::shared_ptr<m::DeviceDescription> createDescription(const std::wstring& serial, const Resolution&) const override {
        return std::make_shared<m::ZR5DeviceDescription>(type(), serial);
    }
    bool isSupported(const std::shared_ptr<const m::DeviceDescription>& description) const override {
        return supportsKind<m::ZR5DeviceDescription>(description, getModelName());
    }
};

class SupportedDeviceJadusco final : public SupportedDeviceInterface {
public:
    std::wstring getModelName() const override { return m::QZMJaduscoDeviceDescription(L"(unknown)", 478, 371).getModel(); }
    std::shared_ptr<m::DeviceDescription> createDescription(const std::wstring& serial,
                                                            const Resolution& resolution) const override {
        // This entry uses the requested resolution, which the others ignore. Without one the
        // description gets 478 x 371; a request for 640 x 480 is passed on unchanged. The literals
        // are spelled as std::size_t so that the fallback pair has the same element types as the
        // sizes it replaces.
        const auto [width, height] = resolution.value_or(std::make_pair(std::size_t{478}, std::size_t{371}));
        return std::make_shared<m::QZMJaduscoDeviceDescription>(serial, width, height);
    }
    bool isSupported(const std::shared_ptr<const m::DeviceDescription>& description) const override {
        return supportsKind<m::QZMJaduscoDeviceDescription>(description, getModelName());
    }
};

// Order matters for creation by name, which takes the first match. The entries hold no data and
// are shared as const; their names are worked out on each query.
const std::vector<std::shared_ptr<const SupportedDeviceInterface>> g_supportedDevices = {
    std::make_shared<SupportedGenericMultiAngleDevice<m::ZRK12DeviceDescription, m::ZRKxDeviceDescription::InstrumentType, 9>>(),
    std::make_shared<SupportedGenericZR98Device<m::ZR98DeviceDescription>>(),
    std::make_shared<SupportedGenericZR98Device<m::ZR98UnofficialGeometriesDeviceDescription>>(),
    std::make_shared<SupportedGenericMultiAngleDevice<m::ZenofluxXIDeviceDescription, m::ZRKxDeviceDescription::InstrumentType, 0>>(),
    std::make_shared<SupportedDeviceZenofluxGO>(),
    std::make_shared<SupportedGenericMultiAngleDevice<m::QZMNebuloskDeviceDescription, m::ZR5FDeviceDescription::InstrumentType, 0>>(),
    std::make_shared<SupportedDeviceJadusco>(),
};

// A function, because the creator is set through assign after construction, while the stamp itself
// is to be const.
PreviewCreatorStamp makeStamp() {
    PreviewCreatorStamp stamp{ApplicationIdentity(), {1, 9, 3}, L" SP1"};
    stamp.creator.assign(ApplicationIdentityBase::Korvelt);
    return stamp;
}

const PreviewCreatorStamp g_previewCreatorStamp = makeStamp();

}  // namespace

// Hands out the table itself, not a copy; the reference stays valid until static objects are
// destroyed at exit.
const std::vector<std::shared_ptr<const SupportedDeviceInterface>>& supportedDevices() { return g_supportedDevices; }

// Case is ignored, so a name in lower case finds its entry as well. An unknown name gives null and
// not an exception, so callers must test the result before using it.
std::shared_ptr<ov::measurement::DeviceDescription> createSupportedDeviceDescription(
    const std::wstring& modelName, const std::wstring& serialNumber, const SupportedDeviceInterface::Resolution& resolution) {
    for (const auto& entry : g_supportedDevices)
        if (equalsIgnoringCase(modelName, entry->getModelName())) return entry->createDescription(serialNumber, resolution);
    return nullptr;
}

const PreviewCreatorStamp& previewCreatorStamp() { return g_previewCreatorStamp; }

// Both paths are relative, with or without the leading "./", and so resolve against the working
// directory of the process.
const std::wstring roughnessTablesPath = L"./Data/VYR7/Postprocessing/RoughnessTables";
const std::wstring translucencySettingsPath = L"Data/VYR7/Postprocessing/Config/translucency.vyr7.settings";
const std::string tagMarkedDeprecatedEntryName = "Tag_Marked_Deprecated";
const std::string valueEntryName = "Value";
const std::string versionEntryName = "Version";

}  // namespace KORVELT::constants
