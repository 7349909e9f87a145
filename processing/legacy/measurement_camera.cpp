/*
 * Keeps a camera's derived pose in step with its rotation and translation vectors, and fills a
 * camera record from plain text. The two vector setters and the text reader store their input
 * first and then go through updatePose, which rebuilds matrix and centre together. The reader
 * parses into locals under a temporary classic locale and commits them at the end.
 */
#include "processing/legacy/measurement_camera.h"

#include <istream>
#include <locale>
#include <stdexcept>
#include <string>

namespace KORVELT::legacy {

void computeCameraPose(const utils::Vector3f& rotationVector, const utils::Vector3f& translation,
                       utils::Matrix3f& rotationMatrix, utils::Vector3f& cameraPosition) {
    rotationMatrix = utils::rotationFromAxisAngle(rotationVector.data());
    const utils::Matrix3f& R = rotationMatrix;
    // R is row-major, so stepping over the rows at a fixed i walks column i and applies the
    // transpose. With R the identity, t = (1, 2, 3) gives the centre (-1, -2, -3).
    for (int i = 0; i < 3; ++i)
        cameraPosition[i] = -(R[0 * 3 + i] * translation[0] + R[1 * 3 + i] * translation[1] + R[2 * 3 + i] * translation[2]);
}

void MeasurementCamera::updatePose() { computeCameraPose(rotationVector, translationVector, rotationMatrix, cameraPosition); }

void MeasurementCamera::setTranslation(const utils::Vector3f& t) {
    translationVector = t;
    updatePose();
}

void MeasurementCamera::setRotation(const utils::Vector3f& r) {
    rotationVector = r;
    updatePose();
}

void MeasurementCamera::setDistortion(const std::array<float, 4>& d) { distortionCoefficients = d; }

namespace {

// The caller's stream reads in the classic locale for the call and gets its own back.
class ClassicLocale {
public:
    explicit ClassicLocale(std::istream& stream) : stream_(stream), saved_(stream.imbue(std::locale::classic())) {}
    // Runs during a throw as well, so a rejected camera text still leaves the caller's locale
    // restored.
    ~ClassicLocale() { stream_.imbue(saved_); }
    ClassicLocale(const ClassicLocale&) = delete;
    ClassicLocale& operator=(const ClassicLocale&) = delete;

private:
    std::istream& stream_;
    std::locale saved_;
};

template <std::size_t N>
void readNumbers(std::istream& stream, std::array<float, N>& values) {
    // After one failed extraction the following ones fail too, so one check after several groups
    // is enough.
    for (float& value : values) stream >> value;
}

}  // namespace

void MeasurementCamera::readCameraFile(std::istream& stream) {
    const ClassicLocale classic(stream);
    std::array<float, 12> unused{};
    readNumbers(stream, unused);
    // good() also rejects a text that ends right at the twelfth number, since a word and 19 more
    // numbers must follow.
    if (!stream.good()) throw std::runtime_error("camera file invalid");
    std::string word;
    stream >> word;

    utils::Matrix3f intrinsic{};
    std::array<float, 4> distortion{};
    utils::Vector3f translation{};
    utils::Vector3f rotation{};
    readNumbers(stream, intrinsic);
    readNumbers(stream, distortion);
    readNumbers(stream, translation);
    readNumbers(stream, rotation);
    // A text that ends right after the last number is whole; a failed extraction is not.
    if (stream.fail()) throw std::runtime_error("camera file invalid");

    intrinsicMatrix = intrinsic;
    distortionCoefficients = distortion;
    translationVector = translation;
    rotationVector = rotation;
    updatePose();
}

}  // namespace KORVELT::legacy
