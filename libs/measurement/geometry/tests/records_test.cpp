// Byte layout of the geometry, aperture, sample-source and instrument-description records.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <limits>
#include <optional>
#include <random>
#include <thread>

#include "libs/measurement/data/polymorphic_types_serialization.h"
#include "libs/measurement/devices/portable_device_descriptions.h"
#include "libs/measurement/devices/zr5_device_description.h"
#include "libs/measurement/devices/zr5f_device_description.h"
#include "libs/measurement/devices/zu6x_device_description.h"
#include "libs/measurement/geometry/annular_image_geometry.h"
#include "libs/measurement/geometry/annular_spot_geometry.h"
#include "libs/measurement/geometry/aperture.h"
#include "libs/measurement/geometry/bidirectional_image_geometry.h"
#include "libs/measurement/geometry/bidirectional_spot_geometry.h"
#include "libs/measurement/geometry/diffuse_ortho_image_geometry.h"
#include "libs/measurement/geometry/gloss_geometry.h"
#include "libs/measurement/geometry/sample_source.h"
#include "libs/measurement/geometry/sphere_geometry.h"
#include "libs/serialization/archiver.h"
#include "libs/serialization/tests/archive_test_support.h"

namespace records_test {

using namespace ov::measurement;
namespace ser = ov::serialization;
using ser::testing::Bytes;
using Vector3 = ov::MatrixT<double, 3, 1>;

// Default strategy for write and read, which knows the measurement class families. Passing another
// one shows how a record looks without them.
std::shared_ptr<const ser::ArchivingStrategy> strategy() { return PolymorphicTypesSerialization::getStrategy(); }

// T is the declared type, and it affects the frame: the same object written as its base class or
// as its own class can get different leading bytes.
template <class T>
Bytes write(const std::shared_ptr<const T>& object, std::shared_ptr<const ser::ArchivingStrategy> s = strategy()) {
    return ser::testing::archived(object, std::move(s));
}

template <class T>
std::shared_ptr<const T> read(const Bytes& bytes, std::shared_ptr<const ser::ArchivingStrategy> s = strategy()) {
    return ser::testing::readWhole<std::shared_ptr<const T>>(bytes, std::move(s));
}

// Copies the bytes because fields sit at unaligned offsets, where a pointer cast would be
// undefined behaviour. There is no bounds check: offset + sizeof(T) must fit inside the record.
template <class T>
T at(const Bytes& bytes, std::size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// Overwrites in place and leaves the length alone. Callers whose literal has another type name T
// explicitly, since its size decides how many bytes change.
template <class T>
void put(Bytes& bytes, std::size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

SpotGeometry::AperturePtr disc(double radius, const std::wstring& name = L"") {
    return std::shared_ptr<const geometry::Aperture>(std::make_shared<geometry::DiscAperture>(radius, name));
}

StandardIllumination m0() {
    StandardIllumination i;
    i.assign(StandardIlluminationBase::M0_Incandescent);
    return i;
}

TEST(SampleSourceRecords, SingleDirectionFrames) {
    // The components are exact binary fractions, so they can be compared without a tolerance. The
    // vector is not of unit length, and the record keeps it as given.
    const auto d = std::make_shared<const geometry::SingleDirection>(Vector3(0.25, 0.5, 0.75));
    const Bytes viaStrategy = write<geometry::SampleSource>(d);
    // The frame is a null flag (1 byte) and the class index (8), followed by the body. A record in
    // the body starts with a version and ends with the number of bytes between the two: the outer
    // count at offset 61 is 61 - 13 = 48, the count of the empty SampleSource record at 17 is 0,
    // and the inner matrix count is 24 for three doubles.
    ASSERT_EQ(viaStrategy.size(), 65u);
    EXPECT_EQ(viaStrategy[0], 0);
    EXPECT_EQ(at<std::uint64_t>(viaStrategy, 1), 13u);
    EXPECT_EQ(at<std::int32_t>(viaStrategy, 9), 1);            // version
    EXPECT_EQ(at<std::int32_t>(viaStrategy, 13), 1);           // SampleSource record
    EXPECT_EQ(at<std::uint32_t>(viaStrategy, 17), 0u);
    EXPECT_EQ(at<std::uint32_t>(viaStrategy, 21 + 8 + 24), 24u);  // inner matrix count
    EXPECT_EQ(at<double>(viaStrategy, 29), 0.25);
    EXPECT_EQ(at<std::uint32_t>(viaStrategy, 61), 48u);
    EXPECT_EQ(read<geometry::SampleSource>(viaStrategy).get() != nullptr, true);

    // Without the measurement families a SingleDirection takes its declared-type frame.
    const auto empty = std::make_shared<const ser::CombinedArchiving>();
    // Without a family the index field holds all ones and a further eight bytes follow it. The
    // body has the same 56 bytes as before: 65 - 9.
    const Bytes declared = write<geometry::SingleDirection>(d, empty);
    ASSERT_EQ(declared.size(), 1u + 8 + 8 + 56);
    EXPECT_EQ(at<std::uint64_t>(declared, 1), ~std::uint64_t{0});
    EXPECT_EQ(at<std::uint64_t>(declared, 9), 32u);
    EXPECT_EQ(read<geometry::SingleDirection>(declared, empty)->getDirection(), d->getDirection());
}

TEST(SampleSourceRecords, AnnularAndDiffuseFields) {
    const Bytes ring = write<geometry::SampleSource>(std::make_shared<const geometry::IdealAnnularIllumination>(45));
    // The angle is stored in radians at offset 21, right after the base record. The exact
    // comparison relies on the expected value being computed in the same order, division first.
    EXPECT_EQ(at<double>(ring, 21), 45.0 / 180.0 * 3.141592653589793);
    EXPECT_EQ(read<geometry::SampleSource>(ring) != nullptr, true);

    using D = geometry::IdealDiffuseIllumination;
    // Offset 21 holds a marker and 25 the orientation. Without a cone the body ends in a null flag
    // of 1, one byte ahead of the final four-byte count.
    const Bytes open = write<geometry::SampleSource>(std::make_shared<const D>(D::Orientation::Transmission, std::nullopt));
    EXPECT_EQ(open[open.size() - 5], 1);  // no cone, before the body count
    EXPECT_EQ(at<std::int32_t>(open, 25), 1);
    const auto back = std::dynamic_pointer_cast<const D>(read<geometry::SampleSource>(open));
    EXPECT_EQ(back->getHemisphere(), D::Orientation::Transmission);
    EXPECT_FALSE(back->hasExcludedDirections());

    Bytes marked = open;
    put<std::uint32_t>(marked, 21, 1);  // a marker other than 0 reads the orientation 0, consuming four bytes
    // With a nonzero marker no orientation follows, so its four bytes are removed and the body
    // count is lowered by 4 to match. The count is written after the erase because its position is
    // taken from the new size.
    marked.erase(marked.begin() + 25, marked.begin() + 29);
    put<std::uint32_t>(marked, marked.size() - 4, at<std::uint32_t>(open, open.size() - 4) - 4);
    EXPECT_EQ(std::dynamic_pointer_cast<const D>(read<geometry::SampleSource>(marked))->getHemisphere(), D::Orientation::Reflection);

    const D trapped(D::Orientation::Reflection, D::DirectionCone(Vector3(0.0, 0.0, 1.0), 10));
    const Bytes coned = write<geometry::SampleSource>(std::make_shared<const D>(trapped));
    // The flag at offset 29, after marker and orientation, is 0 when a cone follows. The record
    // stores the cosine of half the apex angle, here cos 5 degrees, eight bytes ahead of the two
    // closing counts. Reading the angle back takes an inverse cosine, hence the tolerance.
    EXPECT_EQ(coned[29], 0);
    EXPECT_EQ(at<double>(coned, coned.size() - 16), std::cos(10 * 0.5 / 180 * 3.141592653589793));
    EXPECT_NEAR(std::dynamic_pointer_cast<const D>(read<geometry::SampleSource>(coned))->getExcludedDirectionCone().getApexAngle(), 10.0, 1e-9);
}

// Samples on a thread of its own and waits at most 20 s: a sampler that spins fails its case and
// is left behind instead of holding up the run.
std::optional<std::size_t> sampleCountWithin20s(std::shared_ptr<const geometry::SampleSource> source, std::size_t n) {
    // The task holds its own copies of the source and the count, because the detached thread can
    // outlive this call. The fixed seed makes the samples repeatable.
    std::packaged_task<std::size_t()> task([source, n] {
        std::mt19937 engine(5489);
        return source->getDirectionSamples(n, engine).size();
    });
    // The future has to be taken before the task is moved into the thread. Unlike one from
    // std::async, it does not block in its destructor, so returning after the timeout does not
    // wait for the sampler.
    auto future = task.get_future();
    std::thread(std::move(task)).detach();
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return std::nullopt;
    // Rethrows here whatever the sampler threw, so an exception is not mistaken for a timeout.
    return future.get();
}

// Cone records from outside: an axis that is not of unit length is read as its direction, one
// without a direction is refused, and what is read samples in bounded time.
TEST(SampleSourceRecords, CraftedConeAxes) {
    using D = geometry::IdealDiffuseIllumination;
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The axes are chosen to break a plain division by the square root of the summed squares:
    // 1e308 squared overflows to infinity and 3e-320 squared underflows to zero, yet both axes
    // have a clear direction. A cosine of 1 means a cone of zero width; 0.5 means 60 degrees to
    // either side of the axis; 3.05e-05 is almost 90 degrees and leaves a sliver near the horizon,
    // where trial and error would take very long.
    const struct {
        const char* label;
        Vector3 axis;
        double cosine;
        Vector3 readAs;  // unused when refused
        bool refused;
    } cases[] = {
        {"long axis, nothing excluded", Vector3(0.0, 0.0, 1e300), 1.0, Vector3(0.0, 0.0, 1.0), false},
        {"long axis found by fuzzing", Vector3(8.1178244875190297e-304, -0.0, 3.3697076231760816e+38),
         3.0517589049645967e-05, Vector3(0.0, -0.0, 1.0), false},
        {"components whose squares overflow", Vector3(1e308, -1e308, 0.0), 0.5,
         Vector3(std::sqrt(0.5), -std::sqrt(0.5), 0.0), false},
        {"tiny axis", Vector3(0.0, 3e-320, 0.0), 0.5, Vector3(0.0, 1.0, 0.0), false},
        {"zero axis", Vector3(0.0, 0.0, 0.0), 1.0, {}, true},
        {"infinite axis", Vector3(inf, 0.0, 1.0), 1.0, {}, true},
        {"NaN axis", Vector3(0.0, nan, 1.0), 1.0, {}, true},
    };
    const Bytes unit = write<geometry::SampleSource>(
        std::make_shared<const D>(D::Orientation::Reflection, D::DirectionCone(Vector3(0.0, 0.0, 1.0), 10)));
    // The record ends with the axis, the matrix's two counts, the cosine and the two body counts.
    const std::size_t axisAt = unit.size() - 16 - 8 - 24;
    // Confirms that the offset really points at the axis (0, 0, 1) by its z component. If the
    // layout changed, the test would stop here instead of patching unrelated bytes.
    ASSERT_EQ(at<double>(unit, axisAt + 16), 1.0);
    for (const auto& c : cases) {
        Bytes crafted = unit;
        // Axis and cosine are replaced by values of the same size, so the byte counts in the
        // record stay valid and the reader gets as far as the axis.
        for (int i = 0; i < 3; ++i) put<double>(crafted, axisAt + 8 * i, c.axis[i]);
        put<double>(crafted, unit.size() - 16, c.cosine);
        if (c.refused) {
            try {
                read<geometry::SampleSource>(crafted);
                // ADD_FAILURE records the failure and lets the loop go on to the remaining cases,
                // where FAIL would leave the test.
                ADD_FAILURE() << c.label;
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), "the axis of the excluded cone is zero or not finite") << c.label;
            }
            continue;
        }
        const auto back = std::dynamic_pointer_cast<const D>(read<geometry::SampleSource>(crafted));
        ASSERT_NE(back, nullptr) << c.label;
        const Vector3 axis = back->getExcludedDirectionCone().getCentralDirection();
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(axis[i], c.readAs[i], 1e-15) << c.label;
        EXPECT_EQ(sampleCountWithin20s(back, 3), std::optional<std::size_t>(3)) << c.label;
    }
}

TEST(ApertureRecords, DiscSizesAndDamage) {
    const auto named = std::make_shared<const geometry::DiscAperture>(3.0, L"MAV");
    const Bytes bytes = write<geometry::Aperture>(named);
    // The name takes two bytes per character, 6 for "MAV", which makes 47 bytes in total with the
    // frame, the fixed fields and the closing count.
    EXPECT_EQ(bytes.size(), 9u + 4 + 8 + 8 + 8 + 2 * 3 + 4);
    EXPECT_EQ(at<std::uint64_t>(bytes, 1), 11u);
    const auto back = std::dynamic_pointer_cast<const geometry::DiscAperture>(read<geometry::Aperture>(bytes));
    EXPECT_EQ(back->getName(), L"MAV");
    EXPECT_EQ(back->getRadiusMM(), 3.0);

    // Changes four bytes inside the record and keeps its length, so the error has to come from the
    // reader's own consistency check and not from running out of data.
    Bytes damaged = bytes;
    put<std::uint32_t>(damaged, 17, 4);
    try {
        read<geometry::Aperture>(damaged);
        FAIL();
    } catch (const ser::wrong_version& e) {
        EXPECT_STREQ(e.what(), "Serialization failed; errornous version handling?");
    }
    // Offset 9 holds the version of the class. A record that claims version 2 is refused instead
    // of being read with the layout of version 1.
    Bytes newer = bytes;
    put<std::int32_t>(newer, 9, 2);
    EXPECT_THROW(read<geometry::Aperture>(newer), ser::wrong_version);

    // The empty name is replaced by one made from the size, and that name is present again after
    // reading.
    const auto rect = std::make_shared<const geometry::RectangularAperture>(ov::SizeT<double>(10, 8), ov::PointT<double>(1, 2), L"");
    const auto rectBack = std::dynamic_pointer_cast<const geometry::RectangularAperture>(read<geometry::Aperture>(write<geometry::Aperture>(rect)));
    EXPECT_EQ(rectBack->getCenterMM(), rect->getCenterMM());
    EXPECT_EQ(rectBack->getName(), L"10.0 x 8.0 mm");
}

TEST(GeometryRecords, EveryKindReadsBackAsTheSameGeometry) {
    // The order matters: the entries follow the class indices 4 to 10, and the loop below expects
    // the index to rise by one per entry. A new kind has to go where its index belongs.
    const std::shared_ptr<const Geometry> kinds[] = {
        BidirectionalSpotGeometry::fromThetaAspecularCoordinates({45, 25, std::nullopt}, disc(3.0), L"", m0()).get(),
        BidirectionalImageGeometry::fromCartesianCoordinates({4, 3}, {10, 8}, {0, 0, 1}, {0.6, 0, 0.8}, L"img", m0()).get(),
        DiffuseOrthoImageGeometry::fromCartesianCoordinates({4, 3}, {10, 8}, {0, 0, 1}, L"d", m0()).get(),
        SphereGeometry::createForReflectance(8, disc(7.5), 10, m0()).get(),
        GlossGeometry::fromGlossAngle(60, disc(2.0), L"", m0()).get(),
        AnnularSpotGeometry::fromAngles(45, 0, disc(2.0), L"", m0()).get(),
        AnnularImageGeometry::fromAngles({4, 3}, {10, 8}, 45, 0, L"", m0()).get(),
    };
    std::uint64_t index = 4;
    for (const auto& g : kinds) {
        const Bytes bytes = write<Geometry>(g);
        EXPECT_EQ(at<std::uint64_t>(bytes, 1), index++);
        const auto back = read<Geometry>(bytes);
        ASSERT_TRUE(back);
        // Dereferencing gives the dynamic types, so this catches a reader that returns a different
        // class with equal values.
        EXPECT_EQ(typeid(*back), typeid(*g));
        EXPECT_EQ(back->getName(), g->getName());
        EXPECT_TRUE(g->isSameGeometry(*back)) << ov::to_utf8(g->getName());
        // Holds just when the object was created under a shared_ptr that set its weak
        // self-reference. Code that asks a geometry for a shared pointer to itself relies on that.
        EXPECT_EQ(back->weak_from_this().lock(), back);
    }
}

TEST(GeometryRecords, GlossAndBidirectionalBodiesAreIdentical) {
    const auto gloss = GlossGeometry::fromGlossAngle(60, disc(2.0), L"g", m0());
    // Built from the directions, aperture, name and illumination of the gloss geometry. The bytes
    // from offset 9 on must then match, which leaves the index, 8 against 4, as the one thing that
    // tells a reader which class to create.
    const auto spot = BidirectionalSpotGeometry::fromCartesianCoordinates(gloss->getLightDirection(), gloss->getViewDirection(), disc(2.0), L"g", m0());
    Bytes a = write<Geometry>(std::shared_ptr<const Geometry>(gloss.get()));
    Bytes b = write<Geometry>(std::shared_ptr<const Geometry>(spot.get()));
    EXPECT_EQ(at<std::uint64_t>(a, 1), 8u);
    EXPECT_EQ(at<std::uint64_t>(b, 1), 4u);
    EXPECT_EQ(Bytes(a.begin() + 9, a.end()), Bytes(b.begin() + 9, b.end()));
}

TEST(GeometryRecords, DiffuseKindsStoreTheirMembersInOppositeOrders) {
    const auto sphere = SphereGeometry::createForReflectance(8, disc(7.5), 0, m0());
    const Bytes s = write<Geometry>(std::shared_ptr<const Geometry>(sphere.get()));
    // After the SpotGeometry record comes the illumination (index 14), then the view (13).
    const auto indexOf = [](const Bytes& bytes, std::uint64_t wanted) {
        // Looks for a null flag of 0 followed by the wanted class index and returns the first hit.
        // Starting at 9 skips the outer frame, and the bound keeps the eight-byte read inside the
        // record. 0 means not found and cannot be a hit.
        for (std::size_t i = 9; i + 8 <= bytes.size(); ++i)
            if (bytes[i - 1] == 0 && at<std::uint64_t>(bytes, i) == wanted) return i;
        return std::size_t{0};
    };
    // A reader takes the members in the order they were written, so swapping them in one class
    // would break its existing records. The sphere writes the illumination first, the image kind
    // below the view first.
    EXPECT_LT(indexOf(s, 14), indexOf(s, 13));
    const auto ortho = DiffuseOrthoImageGeometry::fromCartesianCoordinates({4, 3}, {10, 8}, {0, 0, 1}, L"", m0());
    const Bytes o = write<Geometry>(std::shared_ptr<const Geometry>(ortho.get()));
    EXPECT_GT(indexOf(o, 14), indexOf(o, 13));
}

TEST(DeviceRecords, PreviewReferencesAndFamilyMembers) {
    using D = MultiAngleDeviceDescription;
    auto description = std::make_shared<D>(L"Orvane", L"ZR", L"1");
    // Both geometries have the same directions and aperture and differ just in illumination, so
    // the preview has to be traced to the right one of two near twins.
    auto first = std::shared_ptr<const Geometry>(BidirectionalSpotGeometry::fromThetaAspecularCoordinates({45, 25, std::nullopt}, disc(3.0), L"", m0()).get());
    StandardIllumination m1;
    m1.assign(StandardIlluminationBase::M1_Daylight);
    auto second = std::shared_ptr<const Geometry>(BidirectionalSpotGeometry::fromThetaAspecularCoordinates({45, 25, std::nullopt}, disc(3.0), L"", m1).get());
    description->emplaceGeometry(first);
    description->emplaceGeometry(second);
    description->setPreviewGeometry(second);
    const Bytes bytes = write<DeviceDescription>(std::shared_ptr<const DeviceDescription>(description));
    EXPECT_EQ(at<std::uint64_t>(bytes, 1), 17u);
    // The description ends with: alternative 0, the name, position 1, then three body counts.
    EXPECT_EQ(at<std::uint64_t>(bytes, bytes.size() - 12 - 8), 1u);
    const auto back = std::dynamic_pointer_cast<const D>(read<DeviceDescription>(bytes));
    ASSERT_EQ(back->getNumGeometries(), 2u);
    // Compares pointers: the preview was stored as a position in the list, and reading makes it
    // refer to the list's own object, not to an equal copy.
    EXPECT_EQ(back->getPreviewGeometry(), back->getGeometry(1).get());

    Bytes damaged = bytes;
    // Position 3 lies beyond the two stored geometries and must raise an error instead of giving a
    // preview from outside the list.
    put<std::uint64_t>(damaged, damaged.size() - 12 - 8, 3);
    try {
        read<DeviceDescription>(damaged);
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid vector subscript");
    }

    // The clone equals the first geometry but is a different object. Membership goes by identity,
    // so the preview comes back as an object of its own and not as the list entry.
    description->setPreviewGeometry(first->clone().get());
    const auto whole = std::dynamic_pointer_cast<const D>(read<DeviceDescription>(write<DeviceDescription>(std::shared_ptr<const DeviceDescription>(description))));
    EXPECT_TRUE(whole->getPreviewGeometry());
    EXPECT_NE(whole->getPreviewGeometry(), whole->getGeometry(0).get());

    // Without a preview the record ends in alternative 1 (eight bytes) and a null flag of 1,
    // followed by the three body counts; that is where the offsets 12 + 9 and 12 + 1 come from.
    description->setPreviewGeometry(nullptr);
    const Bytes none = write<DeviceDescription>(std::shared_ptr<const DeviceDescription>(description));
    EXPECT_EQ(at<std::uint64_t>(none, none.size() - 12 - 9), 1u);  // alternative 1
    EXPECT_EQ(none[none.size() - 12 - 1], 1);                        // null flag
}

TEST(DeviceRecords, StoredAndUnstoredMembers) {
    Zu6xDeviceDescription::InstrumentType zu64(std::wstring(L"ZU64"));
    auto zu6 = std::make_shared<Zu6xDeviceDescription>(zu64, L"1");
    zu6->setSphereRadiusMM(30.0);
    zu6->setSphereOpeningRadiusMM(12.5);
    const auto zu6Back = std::dynamic_pointer_cast<const Zu6xDeviceDescription>(
        read<DeviceDescription>(write<DeviceDescription>(std::shared_ptr<const DeviceDescription>(zu6))));
    // The instrument type is not part of this record and is unset after reading, so code that
    // needs it must set it again. The two radii, the 18 geometries and the model name do survive,
    // and the preview again refers to an entry of the list.
    EXPECT_FALSE(zu6Back->getInstrumentType().isSet());
    EXPECT_EQ(zu6Back->getSphereRadiusMM(), 30.0);
    EXPECT_EQ(zu6Back->getSphereOpeningRadiusMM(), 12.5);
    EXPECT_EQ(zu6Back->getNumGeometries(), 18u);
    EXPECT_EQ(zu6Back->getPreviewGeometry(), zu6Back->getGeometry(0).get());
    EXPECT_EQ(zu6Back->getModel(), L"Zu64");

    // In contrast to the Zu6x description, this class does store its instrument type, and it reads
    // back equal.
    ZR5DeviceDescription::InstrumentType go(std::wstring(L"JY5A_ZF"));
    const auto zr5 = read<DeviceDescription>(write<DeviceDescription>(std::make_shared<const ZR5DeviceDescription>(go, L"1")));
    EXPECT_EQ(std::dynamic_pointer_cast<const ZR5DeviceDescription>(zr5)->getInstrumentType(), go);

    // ArchiveAccess creates the object without constructor arguments. The two eight-byte values
    // ahead of the closing count are then zero.
    const auto zr5f = write<DeviceDescription>(std::shared_ptr<const DeviceDescription>(ser::ArchiveAccess::create<ZR5FDeviceDescription>()));
    EXPECT_EQ(at<std::uint64_t>(zr5f, zr5f.size() - 4 - 16), 0u);
    EXPECT_EQ(at<std::uint64_t>(zr5f, zr5f.size() - 4 - 8), 0u);
    const auto generic = write<DeviceDescription>(std::make_shared<const ZR5FGenericDeviceDescription>(L"1"));
    EXPECT_EQ(at<std::uint64_t>(generic, 1), 24u);

    // Without an aperture the record closes with a null flag of 1 just ahead of the four-byte body
    // count.
    const auto ulmor = write<DeviceDescription>(std::shared_ptr<const DeviceDescription>(ser::ArchiveAccess::create<uLmorDeviceDescription>()));
    EXPECT_EQ(ulmor[ulmor.size() - 5], 1);  // no aperture
    uLmorDeviceDescription::InstrumentType basic(std::wstring(L"uLmor_Basic"));
    const auto ulmorBack = std::dynamic_pointer_cast<const uLmorDeviceDescription>(
        read<DeviceDescription>(write<DeviceDescription>(std::make_shared<const uLmorDeviceDescription>(basic, L"1"))));
    // The type is lost here too, yet the description that was read still makes a default aperture
    // of 4 mm, so that result does not depend on the type being set.
    EXPECT_FALSE(ulmorBack->getInstrumentType().isSet());
    EXPECT_EQ(ulmorBack->createDefaultAperture(L"")->getDiameterMM(), 4.0);

    uLmor2DeviceDescription::InstrumentType plus(std::wstring(L"uLmor2_Plus"));
    // The strategy has no entry for this class, and the error comes up on writing, before a record
    // exists that could not be read back.
    EXPECT_THROW(write<DeviceDescription>(std::make_shared<const uLmor2DeviceDescription>(plus, L"1")), ser::unknown_type);
}

}  // namespace records_test
