#include "libs/measurement/devices/jyxol2_device_description.h"

namespace ov::measurement {
namespace {

const ov::SizeT<std::size_t> kPixels(400, 320);
const ov::SizeT<double> kSizeMM(10.0, 8.0);

}  // namespace

Jyxol2AlphaDeviceDescription::Jyxol2AlphaDeviceDescription(const std::wstring& serial)
    : ZRKxDeviceDescription(InstrumentType(std::wstring(L"Jyxol2Alpha")), serial, {}, {}) {
    setModel(L"Jyxol2Alpha");
    buildGeometries({"r45as-15", "r45as110", "r45as15", "r45as25", "r45as45", "r45as75"},
                    {"r15as-5", "r15as-15", "r15as15", "r15as-45", "r15as45", "r15as80"}, kPixels, kSizeMM);
    setPreviewGeometry(getGeometry(std::wstring(L"r15as-15")));
}

Jyxol2AlphaDeviceDescription::Jyxol2AlphaDeviceDescription(const serialization::UnarchivingKey& key) : ZRKxDeviceDescription(key) {}

bool Jyxol2AlphaDeviceDescription::isValidJyxol2Resolution(std::size_t width, std::size_t height) {
    return width == 400 && height == 320;
}

Jyxol2BetaDeviceDescription::Jyxol2BetaDeviceDescription(const std::wstring& serial, bool with15DegreeSpectral)
    : ZRKxDeviceDescription(InstrumentType(std::wstring(L"Jyxol2Beta")), serial, {}, {}) {
    setModel(L"Jyxol2Beta");
    SpectralGeometryList spectral = {"r45as110", "r45as15", "r45as25", "r45as45", "r45as75"};
    if (with15DegreeSpectral)
        for (const char* name : {"r15as-5", "r15as-15", "r15as15", "r15as45", "r15as80"}) spectral.push_back(name);
    buildGeometries(spectral, {"r15as-5", "r15as-15", "r15as15", "r15as45", "r15as80"}, kPixels, kSizeMM);
    setPreviewGeometry(getGeometry(std::wstring(L"r15as-15")));
}

Jyxol2BetaDeviceDescription::Jyxol2BetaDeviceDescription(const serialization::UnarchivingKey& key) : ZRKxDeviceDescription(key) {}

bool Jyxol2BetaDeviceDescription::isValidJyxol2Resolution(std::size_t width, std::size_t height) {
    return width == 400 && height == 320;
}

}  // namespace ov::measurement
