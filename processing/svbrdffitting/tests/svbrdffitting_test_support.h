// Helpers of the SVBRDF fitting tests and fuzz targets: the instruments of test measurements and
// the text of an expected failure.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "libs/measurement/devices/fixed_geometry_device_description.h"
#include "libs/measurement/devices/zrkx_device_description.h"

namespace KORVELT::fitting::svbrdffitting::test {

// A ZRKx instrument (whose images are colour-corrected) or another multi-angle one.
inline ov::not_null<std::shared_ptr<const ov::measurement::DeviceDescription>> multiAngleInstrument(bool zrk) {
    namespace m = ov::measurement;
    std::shared_ptr<const m::DeviceDescription> device;
    if (zrk)
        device = std::make_shared<const m::ZRKxDeviceDescription>(m::ZRKxDeviceDescription::InstrumentType(), L"1",
                                                                  m::ZRKxDeviceDescription::SpectralGeometryList{},
                                                                  m::ZRKxDeviceDescription::ImageGeometryList{});
    else
        device = std::make_shared<const m::MultiAngleDeviceDescription>(L"x", L"m", L"1");
    return ov::not_null<std::shared_ptr<const m::DeviceDescription>>(device);
}

// The exception's text, or "no error".
inline std::string errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

}  // namespace KORVELT::fitting::svbrdffitting::test
