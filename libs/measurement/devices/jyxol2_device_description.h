// The Jyxol2 development models of the ZRKx kind: spectral geometries at 45 degrees and images
// at 15 degrees, 400 x 320 pixels. Their types are key texts of their own, which the ZRKx
// enumeration keeps as set but unknown.
#pragma once

#include "libs/measurement/devices/zrkx_device_description.h"

namespace ov::measurement {

class Jyxol2AlphaDeviceDescription : public ZRKxDeviceDescription {
public:
    explicit Jyxol2AlphaDeviceDescription(const std::wstring& serialNumber);
    explicit Jyxol2AlphaDeviceDescription(const serialization::UnarchivingKey& key);
    static bool isValidJyxol2Resolution(std::size_t width, std::size_t height);
    void archive(serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(serialization::Unarchiver& unarchiver, std::int32_t version);
};

class Jyxol2BetaDeviceDescription : public ZRKxDeviceDescription {
public:
    // The flag adds the five 15-degree spectral geometries.
    Jyxol2BetaDeviceDescription(const std::wstring& serialNumber, bool with15DegreeSpectral);
    explicit Jyxol2BetaDeviceDescription(const serialization::UnarchivingKey& key);
    static bool isValidJyxol2Resolution(std::size_t width, std::size_t height);
};

}  // namespace ov::measurement
