// The cameras and lights of the legacy measurement header: the camera record with its
// calibration and pose, the plain-text camera file, point lights and slit lights.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <optional>

#include "libs/color/spectrum.h"
#include "processing/legacy/closed_interval.h"
#include "processing/legacy/header_values.h"
#include "processing/utils/texture.h"

namespace KORVELT::legacy {

// The pose that every camera record keeps (this one and utils::CameraCalibration): the
// rotation of the axis-angle vector (identity below a length of 1e-9) and the camera centre
// -R^T t in world coordinates.
void computeCameraPose(const utils::Vector3f& rotationVector, const utils::Vector3f& translation,
                       utils::Matrix3f& rotationMatrix, utils::Vector3f& cameraPosition);

struct MeasurementCamera {
    // rotationMatrix and cameraPosition from rotationVector and translationVector.
    void updatePose();
    void setTranslation(const utils::Vector3f& t);
    void setRotation(const utils::Vector3f& r);
    void setDistortion(const std::array<float, 4>& d);
    // Twelve numbers, a word, then the intrinsic matrix, the distortion, the translation and
    // the rotation vector (31 numbers in all); std::runtime_error "camera file invalid" when
    // the text ends early or holds a token that is no number. The record changes only on
    // success.
    void readCameraFile(std::istream& stream);

    std::int32_t id = 0;
    utils::Matrix3f intrinsicMatrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
    utils::Matrix3f rotationMatrix{1, 0, 0, 0, 1, 0, 0, 0, 1};  // rows: the camera axes in world coordinates
    utils::Vector3f cameraPosition{};
    std::array<float, 4> distortionCoefficients{};
    utils::Vector3f translationVector{};
    utils::Vector3f rotationVector{};  // axis times angle in radians
    float theta = 0.0f;
    float phi = 0.0f;
    std::int32_t sensorWidth = 0;
    std::int32_t sensorHeight = 0;
    bool hasPhysical = false;
    std::optional<utils::ClosedInterval2i> roi;
    ov::SpectrumArray spectralResponse;
    ColorMatrixMap colorMatrices;
};

struct MeasurementLight {
    utils::Vector3f position{};
    ov::Spectrum spectrum;
};

struct MeasurementLinearLight {
    utils::Vector3f rotationAxis{};
    utils::Vector3f rotationCenter{};
    utils::Vector3f slitLeftTop{};
    utils::Vector3f slitX{};
    utils::Vector3f slitY{};
    float angleOffset = 0.0f;
    ov::Spectrum spectrum;
    utils::Texture<float> texture;  // never filled by the header
};

}  // namespace KORVELT::legacy
