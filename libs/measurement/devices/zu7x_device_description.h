// The Zu7x line of integrating-sphere spectrophotometers: reflectance (d/8, specular excluded
// and included), total and direct transmission and 60-degree gloss through five named
// apertures. The caller supplies the model text.
#pragma once

#include <Eigen/Core>

#include "libs/measurement/devices/fixed_geometry_device_description.h"

namespace ov::measurement {

class GlossGeometry;

class Zu7xDeviceDescription : public SphereDeviceDescription {
public:
    static constexpr std::int32_t archiveVersion = 1;

    Zu7xDeviceDescription(const std::wstring& model, const std::wstring& serialNumber);
    explicit Zu7xDeviceDescription(const serialization::UnarchivingKey& key);

    static Eigen::VectorXf getWavelengths();

    // "XSAV", "SAV", "MAV", "LAV" or "XLAV" in any letter case; null otherwise.
    std::shared_ptr<const geometry::Aperture> createDefaultAperture(const std::wstring& name) const override;
    // Gloss, sphere and direct-transmission geometries only.
    GeometryPtr emplaceGeometry(GeometryPtr geometry) override;
    using SphereDeviceDescription::emplaceGeometry;
    ov::not_null<std::shared_ptr<const GlossGeometry>> emplaceGeometry(ov::not_null<std::shared_ptr<const GlossGeometry>> geometry);

    ov::not_null<std::shared_ptr<const SpotGeometry>> getOrCreateSpexGeometry(double apertureDiameterMM,
                                                                            StandardIllumination illumination) const;
    ov::not_null<std::shared_ptr<const SpotGeometry>> getOrCreateSpinGeometry(double apertureDiameterMM,
                                                                            StandardIllumination illumination) const;
    ov::not_null<std::shared_ptr<const SpotGeometry>> getOrCreateTotalTransmissionGeometry(
        double apertureDiameterMM, StandardIllumination illumination) const;
    ov::not_null<std::shared_ptr<const SpotGeometry>> getOrCreateDirectTransmissionGeometry(
        double apertureDiameterMM, StandardIllumination illumination) const;
    ov::not_null<std::shared_ptr<const GlossGeometry>> getOrCreateGlossGeometry(double apertureDiameterMM,
                                                                              StandardIllumination illumination) const;

    void archive(serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(serialization::Unarchiver& unarchiver, std::int32_t version);
};

}  // namespace ov::measurement
