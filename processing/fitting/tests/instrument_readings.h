// The readings of the multi-angle instruments the measurement driver takes, as its tuples see
// them (the spot geometries' light and view directions; image samples are left out), and the
// light and view pairs of a goniometer over the hemisphere. Instruments whose readings the driver
// sees alike share one set.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "libs/measurement/devices/fixed_geometry_device_description.h"
#include "libs/measurement/devices/jyxol2_device_description.h"
#include "libs/measurement/devices/zr5_device_description.h"
#include "libs/measurement/devices/zr5f_device_description.h"
#include "libs/measurement/devices/zr9x_device_description.h"
#include "libs/measurement/devices/zrkx_device_description.h"
#include "libs/measurement/geometry/aperture.h"
#include "libs/measurement/geometry/bidirectional_spot_geometry.h"
#include "libs/measurement/geometry/sample_source.h"
#include "processing/fitting/brdffitting/tests/rendered_samples.h"

namespace KORVELT::fitting::brdffitting::test {

namespace m = ov::measurement;

struct SampleSet {
    std::string name;                  // the instruments whose readings these are
    std::vector<Geometry> geometries;  // the directions the driver's tuples take
    std::vector<std::shared_ptr<const m::SpotGeometry>> readings;  // the geometry of each reading
    std::shared_ptr<const m::DeviceDescription> instrument;       // of the measurement
    std::shared_ptr<const m::DeviceDescription> wardInstrument;   // the instrument's own Ward fit, or none
    bool spectral = true;  // false where readings are trichromatic (the ZR5F's 15 degree ones)

    std::string label() const { return name + " " + std::to_string(geometries.size()); }
};

inline std::array<float, 3> directionOf(const m::Geometry::SourcePtr& source) {
    const auto d = source->getDirectionSample().direction;
    return {static_cast<float>(d[0]), static_cast<float>(d[1]), static_cast<float>(d[2])};
}

// The readings the driver fits of an instrument: those of its spot geometries (it leaves image
// samples out), each at the light and view its tuples take.
inline SampleSet instrumentSet(const std::string& name,
                               const std::shared_ptr<const m::FixedGeometryDeviceDescription>& instrument, bool ward,
                               bool spectral = true) {
    SampleSet set;
    set.name = name;
    set.instrument = instrument;
    if (ward) set.wardInstrument = instrument;
    set.spectral = spectral;
    for (const auto& g : instrument->getGeometries()) {
        if (dynamic_cast<const m::BidirectionalSpotGeometry*>(g.get().get()) == nullptr) continue;
        const auto geometry = std::dynamic_pointer_cast<const m::SpotGeometry>(g.get());
        set.readings.push_back(geometry);
        set.geometries.push_back({directionOf(geometry->getEmitter(0, 0)), directionOf(geometry->getPickup(0, 0))});
    }
    return set;
}

inline std::array<float, 3> polarDirection(double thetaDegrees, double phiDegrees) {
    const double t = thetaDegrees * M_PI / 180.0, p = phiDegrees * M_PI / 180.0;
    return {static_cast<float>(std::sin(t) * std::cos(p)), static_cast<float>(std::sin(t) * std::sin(p)),
            static_cast<float>(std::cos(t))};
}

inline double fractionOf(double x) { return x - std::floor(x); }

// Light and view pairs over the hemisphere as a goniometer takes them: of the count, a third near
// the mirror direction (within 12 degrees of it, lights from 5 to 75 degrees), an eighth grazing
// (one direction 75 to 88 degrees from the normal) and the rest spread as the spiral pairs of
// hemisphereGeometries, which cover back-scattering too.
inline std::vector<Geometry> goniometerGeometries(int count) {
    const double golden = 180.0 * (3.0 - std::sqrt(5.0));
    const int nearMirror = count / 3, grazing = count / 8;
    std::vector<Geometry> list;
    for (int i = 0; i < nearMirror; ++i) {
        const double theta = 5.0 + 70.0 * (i + 0.5) / nearMirror, phi = golden * i;
        const double off = 12.0 * std::sqrt(fractionOf(i * 0.6180339887)), turn = 3.0 * golden * i * M_PI / 180.0;
        const double viewTheta = std::clamp(theta + off * std::cos(turn), 0.0, 84.0);
        const double viewPhi =
            phi + 180.0 + off * std::sin(turn) / std::max(std::sin(viewTheta * M_PI / 180.0), 0.1);
        list.push_back({polarDirection(theta, phi), polarDirection(viewTheta, viewPhi)});
    }
    for (int i = 0; i < grazing; ++i) {
        const std::array<float, 3> low = polarDirection(75.0 + 13.0 * (i + 0.5) / grazing, golden * i);
        const std::array<float, 3> other =
            polarDirection(10.0 + 70.0 * fractionOf(i * 0.6180339887), golden * i + 90.0 + 2.0 * i);
        list.push_back(i % 2 == 0 ? Geometry{other, low} : Geometry{low, other});
    }
    for (const Geometry& g : hemisphereGeometries(count - nearMirror - grazing)) list.push_back(g);
    return list;
}

// A spot reading of a goniometer: a 2 mm disc aperture.
inline std::shared_ptr<const m::SpotGeometry> spotGeometryOf(const Geometry& g) {
    const auto aperture = std::shared_ptr<const m::geometry::Aperture>(
        std::make_shared<m::geometry::DiscAperture>(2.0, L""));
    auto toVector = [](const std::array<float, 3>& d) { return ov::MatrixT<double, 3, 1>(d[0], d[1], d[2]); };
    return m::BidirectionalSpotGeometry::fromCartesianCoordinates(toVector(g.light), toVector(g.view), aperture, L"",
                                                                  {})
        .get();
}

inline SampleSet goniometerSet(int count) {
    SampleSet set;
    set.name = "hemisphere";
    set.geometries = goniometerGeometries(count);
    for (const Geometry& g : set.geometries) set.readings.push_back(spotGeometryOf(g));
    set.instrument = std::make_shared<const m::MultiAngleDeviceDescription>(L"x", L"goniometer", L"1");
    // The Ward fit of the ZR9x family, on readings enough for its anisotropic model.
    set.wardInstrument = std::make_shared<const m::ZR91DeviceDescription>(L"1");
    return set;
}

inline std::shared_ptr<const m::FixedGeometryDeviceDescription> zr5(const wchar_t* type) {
    return std::make_shared<const m::ZR5DeviceDescription>(
        m::ZR5DeviceDescription::InstrumentType(std::wstring(type)), L"1");
}

// Every multi-angle family the driver takes (ZR91 and ZR94 with the Ward fit of their family too),
// and a hemisphere of hemisphereCount pairs. Instruments whose readings the driver sees alike (the
// same directions, to float rounding) share one set.
inline std::vector<SampleSet> instrumentSets(int hemisphereCount) {
    std::vector<SampleSet> all = {
        instrumentSet("ZR91", std::make_shared<const m::ZR91DeviceDescription>(L"1"), true),
        instrumentSet("ZR94", std::make_shared<const m::ZR94DeviceDescription>(L"1"), true),
        instrumentSet("ZR96", std::make_shared<const m::ZR96DeviceDescription>(L"1"), true),
        instrumentSet("ZR98", std::make_shared<const m::ZR98DeviceDescription>(L"1"), true),
        instrumentSet("ZR-3 JY3N", zr5(L"JY3N_OV"), false),
        instrumentSet("ZR-3 JY3W", zr5(L"JY3W_OV"), false),
        instrumentSet("ZR-5", zr5(L"JY5A_OV"), false),
        instrumentSet("Zenoflux GO", zr5(L"JY5A_ZF"), false),
        instrumentSet("ZR5F NB", std::make_shared<const m::QZMNebuloskDeviceDescription>(L"1"), false),
        instrumentSet("ZR5F OV", std::make_shared<const m::ZR5FGenericDeviceDescription>(L"1"), false, false),
        instrumentSet("ZRK6", std::make_shared<const m::ZRK6DeviceDescription>(L"1"), false),
        instrumentSet("ZRK12", std::make_shared<const m::ZRK12DeviceDescription>(L"1"), false),
        instrumentSet("Zenoflux XI", std::make_shared<const m::ZenofluxXIDeviceDescription>(L"1"), false),
        instrumentSet("Jadusco", std::make_shared<const m::QZMJaduscoDeviceDescription>(L"1", 470, 365), false),
        instrumentSet("Jyxol2 Alpha", std::make_shared<const m::Jyxol2AlphaDeviceDescription>(L"1"), false),
        instrumentSet("Jyxol2 Beta", std::make_shared<const m::Jyxol2BetaDeviceDescription>(L"1", false), false),
        instrumentSet("Jyxol2 Beta with 15 degree spectra",
                      std::make_shared<const m::Jyxol2BetaDeviceDescription>(L"1", true), false),
    };
    std::vector<SampleSet> out;
    auto near = [](const std::array<float, 3>& a, const std::array<float, 3>& b) {
        return std::abs(a[0] - b[0]) < 1e-6f && std::abs(a[1] - b[1]) < 1e-6f && std::abs(a[2] - b[2]) < 1e-6f;
    };
    auto same = [&](const SampleSet& a, const SampleSet& b) {
        return a.geometries.size() == b.geometries.size() &&
               std::equal(a.geometries.begin(), a.geometries.end(), b.geometries.begin(),
                          [&](const Geometry& x, const Geometry& y) {
                              return near(x.light, y.light) && near(x.view, y.view);
                          });
    };
    for (SampleSet& s : all) {
        const auto found = std::find_if(out.begin(), out.end(), [&](const SampleSet& o) { return same(o, s); });
        if (found == out.end()) {
            out.push_back(std::move(s));
            continue;
        }
        if (found->name.find(s.name) == std::string::npos) found->name += ", " + s.name;
        if (!found->wardInstrument) found->wardInstrument = s.wardInstrument;
        found->spectral = found->spectral && s.spectral;
    }
    out.push_back(goniometerSet(hemisphereCount));
    return out;
}

}  // namespace KORVELT::fitting::brdffitting::test
