/*
 * Holds a light and a view direction and translates them to and from polar and theta-aspecular
 * form. Cartesian unit vectors are the common ground: names are parsed into vectors, and
 * comparisons look at dot products rather than at angles or text. The two theta-aspecular
 * conversions undo each other only because they build the same frame from the light: the specular
 * direction R, the plane normal n and cross(n, R). Nothing is cached, so each query reads the two
 * direction objects again.
 */
#include "libs/measurement/common/detail/shared.h"
#include "libs/measurement/geometry/bidirectional_geometry.h"

#include <cmath>

#include "libs/measurement/common/detail/text.h"
#include "libs/measurement/common/detail/vector_math.h"
#include "libs/measurement/geometry/sample_source.h"

namespace ov::measurement {

using detail::clampUnit;
using detail::cross;
using detail::dot;
using detail::pi;
using detail::toDegrees;
using detail::toRadians;
using Convention = BidirectionalGeometry::ThetaAspecularConvention;

BidirectionalGeometry::BidirectionalGeometry(DirectionPtr emitter, DirectionPtr pickup)
    : emitter_(std::move(emitter)), pickup_(std::move(pickup)) {}

// A moved-from geometry keeps its directions: the pointers are shared, never emptied.
BidirectionalGeometry::BidirectionalGeometry(BidirectionalGeometry&& other) noexcept
    : emitter_(other.emitter_), pickup_(other.pickup_) {}

// The members may not be null, so even a geometry about to be read from an archive needs two real
// objects.
BidirectionalGeometry::BidirectionalGeometry(const serialization::UnarchivingKey& key)
    : emitter_(detail::makeConst<geometry::SingleDirection>(key)), pickup_(detail::makeConst<geometry::SingleDirection>(key)) {}

BidirectionalGeometry::~BidirectionalGeometry() = default;

// The upcast to SampleSource compiles only where SingleDirection is complete; the header merely
// forward declares it.
ov::not_null<std::shared_ptr<const geometry::SampleSource>> BidirectionalGeometry::getEmitter() const {
    return std::shared_ptr<const geometry::SampleSource>(emitter_.get());
}

ov::not_null<std::shared_ptr<const geometry::SampleSource>> BidirectionalGeometry::getPickup() const {
    return std::shared_ptr<const geometry::SampleSource>(pickup_.get());
}

BidirectionalGeometry::Vector3 BidirectionalGeometry::getLightDirection() const { return emitter_->getDirection(); }

BidirectionalGeometry::Vector3 BidirectionalGeometry::getViewDirection() const { return pickup_->getDirection(); }

namespace {

void polar(const ov::MatrixT<double, 3, 1>& d, double& theta, double& phi) {
    // Rounding can push a unit vector's z slightly past 1, where acos would give NaN, hence the
    // clamp.
    theta = std::acos(clampUnit(d[2]));
    phi = std::atan2(d[1], d[0]);
    // atan2 gives -pi to pi, while phi is kept from 0 up to 2 pi: (0, -1, 0) gives -pi/2, stored
    // as 3 pi/2.
    if (phi < 0.0) phi += 2.0 * pi;
}

}  // namespace

// View before light, the order in which convertPolarCoordinateStringToCartesian reads them back.
std::array<double, 4> BidirectionalGeometry::getPolarCoordinates() const {
    std::array<double, 4> result{};
    polar(getViewDirection(), result[0], result[1]);
    polar(getLightDirection(), result[2], result[3]);
    return result;
}

std::wstring BidirectionalGeometry::getPolarCoordinateString() const {
    const auto p = getPolarCoordinates();
    return detail::widen(detail::formatFixed(p[0], 6) + ", " + detail::formatFixed(p[1], 6) + ", " +
                         detail::formatFixed(p[2], 6) + ", " + detail::formatFixed(p[3], 6));
}

BidirectionalGeometry::ThetaAspecular BidirectionalGeometry::getThetaAspecularCoordinates(Convention convention) const {
    return convertCartesianToThetaAspecular(getLightDirection(), getViewDirection(), convention);
}

std::wstring BidirectionalGeometry::getThetaAspecularCoordinateString(Convention convention) const {
    const auto ta = getThetaAspecularCoordinates(convention);
    std::string text = detail::formatGeneral(ta.theta) + "as" + detail::formatGeneral(ta.aspecular);
    if (ta.azimuth) text += "az" + detail::formatGeneral(*ta.azimuth);
    return detail::widen(text);
}

BidirectionalGeometry::ThetaAspecular BidirectionalGeometry::convertCartesianToThetaAspecular(const Vector3& L,
                                                                                               const Vector3& V,
                                                                                               Convention convention) {
    // Plane of incidence: its normal n and the signed light angle t.
    double t = 0.0;
    Vector3 n(0.0, -1.0, 0.0);
    // The light lies in the x-z plane, so atan2 gives the signed angle directly: (-0.707, 0,
    // 0.707) gives -45 degrees. The normal n flips with the sign, which keeps cross(n, R) pointing
    // away from the light on both sides.
    if (std::abs(L[1]) < 1e-6) {
        if (L[2] >= 1.0) {
            t = 0.0;
        } else {
            t = std::atan2(L[0], L[2]);
            n = t >= 0.0 ? Vector3(0.0, -1.0, 0.0) : Vector3(0.0, 1.0, 0.0);
        }
    } else {
        // acos loses the side of the light, so the sign is taken from x. The cross product of L
        // with the z axis has a usable length here, because |y| is at least 1e-6.
        t = std::acos(clampUnit(L[2]));
        if (L[0] < 0.0) t = -t;
        n = detail::normalized(Vector3(L[1], -L[0], 0.0));
    }
    // R is the light mirrored about the surface normal. The three products are the coordinates of
    // V along n, along R and along cross(n, R), the in-plane axis pointing away from the light.
    const Vector3 R(-L[0], -L[1], L[2]);
    const double dn = dot(n, V);
    const double dr = dot(R, V);
    const double dt = dot(cross(n, R), V);

    ThetaAspecular ta;
    ta.theta = std::fmod(toDegrees(t), 360.0);
    // In the plane of incidence the aspecular angle carries a sign, positive towards the light.
    // For light at 45 degrees and a view 20 degrees from the normal on the other side, atan2 gives
    // -25 and the negation makes it 25.
    if (std::abs(dn) < 1e-6) {
        ta.aspecular = -std::fmod(toDegrees(std::atan2(dt, dr)), 360.0);
    } else {
        // Out of the plane the aspecular angle is an unsigned 0 to 180 degrees, and the azimuth
        // around R tells the side. An azimuth of 0 points away from the light, and remainder
        // leaves it within -180 to 180.
        ta.aspecular = std::fmod(toDegrees(std::acos(clampUnit(dr))), 360.0);
        double psi = std::atan2(dn, dt);
        if (psi < 0.0) psi += 2.0 * pi;
        psi = std::remainder(psi, 2.0 * pi);
        ta.azimuth = std::fmod(toDegrees(psi), 360.0);
    }
    if (convention == Convention::AbsoluteTheta) {
        // Light along the normal has no side, so the view's direction around the normal is
        // dropped: a 45 degree view becomes 0as-45 whichever way it leans. This loses information,
        // so comparisons use SignedTheta.
        if (std::abs(ta.theta) < 1e-6) {
            ta.theta = 0.0;
            ta.aspecular = -std::abs(ta.aspecular);
            ta.azimuth.reset();
        } else {
            ta.theta = std::abs(ta.theta);
        }
    }
    return ta;
}

// Places the light in the x-z plane, so the original rotation about the surface normal is not
// restored. The choice of n must match convertCartesianToThetaAspecular, or out-of-plane views
// would come back mirrored.
void BidirectionalGeometry::convertThetaAspecularToCartesian(const ThetaAspecular& ta, Vector3& L, Vector3& V) {
    const double t = toRadians(ta.theta);
    L = Vector3(std::sin(t), 0.0, std::cos(t));
    const Vector3 n = t >= 0.0 ? Vector3(0.0, -1.0, 0.0) : Vector3(0.0, 1.0, 0.0);
    // Without an azimuth a positive aspecular angle turns towards the light, but azimuth 0 turns
    // away from it, hence the opposite signs. 45as25 puts the view 20 degrees from the normal,
    // 45as25az0 puts it at 70, and 45as25az180 equals 45as25.
    const double a = ta.azimuth ? toRadians(ta.aspecular) : -toRadians(ta.aspecular);
    const double p = ta.azimuth ? toRadians(*ta.azimuth) : 0.0;
    const Vector3 R(-std::sin(t), 0.0, std::cos(t));
    using detail::operator+;
    using detail::operator*;
    V = detail::normalized(R * std::cos(a) + cross(n, R) * (std::sin(a) * std::cos(p)) + n * (std::sin(a) * std::sin(p)));
}

bool BidirectionalGeometry::convertThetaAspecularStringToCartesian(const std::wstring& text, Vector3& L, Vector3& V) {
    const auto pieces = detail::splitAll(text, L"as");
    if (pieces.size() != 2) return false;
    std::wstring first = pieces[0];
    const bool reciprocal = !first.empty() && first[0] == L'r';
    if (reciprocal) first.erase(0, 1);
    const auto second = detail::splitAll(pieces[1], L"az");
    if (second.size() > 2) return false;
    ThetaAspecular ta;
    if (!detail::readNumber(first, ta.theta, true) || !detail::readNumber(second[0], ta.aspecular, true)) return false;
    double azimuth = 0.0;
    if (second.size() == 2 && detail::readNumber(second[1], azimuth, true)) ta.azimuth = azimuth;
    Vector3 light, view;
    convertThetaAspecularToCartesian(ta, light, view);
    // r45as25 is first built as 45as25, then exchanged: the light ends up 20 degrees from the
    // normal and the view at 45.
    if (reciprocal) std::swap(light, view);
    L = light;
    V = view;
    return true;
}

bool BidirectionalGeometry::convertPolarCoordinateStringToCartesian(const std::wstring& text, Vector3& L, Vector3& V) {
    const auto pieces = detail::splitRuns(text, L",");
    if (pieces.size() != 4) return false;
    // Parsed into a local array first, so a bad fourth number leaves L and V untouched.
    std::array<double, 4> angles{};
    for (std::size_t i = 0; i < 4; ++i)
        if (!detail::readNumber(pieces[i], angles[i], true)) return false;
    V = detail::fromPolar(angles[0], angles[1]);
    L = detail::fromPolar(angles[2], angles[3]);
    return true;
}

namespace {

// The tolerance applies to 1 - cos of the angle, not to the angle: 1e-6 allows about 0.08 degrees.
// This holds only for unit vectors. The comparison is strict, so a tolerance of 0 matches nothing.
bool samePairs(const ov::MatrixT<double, 3, 1>& L1, const ov::MatrixT<double, 3, 1>& V1,
               const ov::MatrixT<double, 3, 1>& L2, const ov::MatrixT<double, 3, 1>& V2, bool allowReciprocal,
               double tolerance) {
    if (std::abs(1.0 - dot(V1, V2)) < tolerance && std::abs(1.0 - dot(L1, L2)) < tolerance) return true;
    return allowReciprocal && std::abs(1.0 - dot(V1, L2)) < tolerance && std::abs(1.0 - dot(L1, V2)) < tolerance;
}

}  // namespace

bool BidirectionalGeometry::hasSameCartesianCoordinates(const BidirectionalGeometry& other, bool allowReciprocal,
                                                        double tolerance) const {
    return samePairs(getLightDirection(), getViewDirection(), other.getLightDirection(), other.getViewDirection(),
                     allowReciprocal, tolerance);
}

// Passing through theta-aspecular form puts both lights in the x-z plane, so pairs that differ by
// a common turn about the normal can match here and still fail hasSameCartesianCoordinates. The
// sign of theta stays significant.
bool BidirectionalGeometry::hasSameThetaAspecular(const BidirectionalGeometry& other, bool allowReciprocal,
                                                  double tolerance) const {
    Vector3 L1, V1, L2, V2;
    convertThetaAspecularToCartesian(getThetaAspecularCoordinates(Convention::SignedTheta), L1, V1);
    convertThetaAspecularToCartesian(other.getThetaAspecularCoordinates(Convention::SignedTheta), L2, V2);
    return samePairs(L1, V1, L2, V2, allowReciprocal, tolerance);
}

bool BidirectionalGeometry::isCoplanar() const {
    const auto L = getLightDirection();
    const auto V = getViewDirection();
    // This is the z component of the cross product of L and V, which vanishes when both lie in one
    // plane with the surface normal, and also when either runs along it.
    return std::abs(L[0] * V[1] - V[0] * L[1]) < 1e-6;
}

bool BidirectionalGeometry::isParallel() const {
    // The inner abs makes exactly opposite directions count as parallel too.
    return std::abs(1.0 - std::abs(dot(getLightDirection(), getViewDirection()))) < 1e-6;
}

bool BidirectionalGeometry::isForTransmission() const { return dot(getLightDirection(), getViewDirection()) < 0.0; }

bool BidirectionalGeometry::isKnownBy(const std::wstring& name) const {
    Vector3 L, V;
    // A theta-aspecular name implies a light in the x-z plane, so a geometry turned about the
    // normal is not known by it, even if hasSameThetaAspecular would match.
    if (!convertThetaAspecularStringToCartesian(name, L, V) && !convertPolarCoordinateStringToCartesian(name, L, V))
        return false;
    static const double limit = std::cos(toRadians(0.1));
    return dot(L, getLightDirection()) >= limit && dot(V, getViewDirection()) >= limit;
}

}  // namespace ov::measurement
