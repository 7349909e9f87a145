/*
 * Pins the archive format of measurements, samples, geometries and instruments down to single
 * bytes, and checks what the reader accepts or refuses. Objects go through written() into a byte
 * vector and come back through readBack(), both using the common polymorphic strategy unless a
 * test passes another. The first group of tests covers the frames around pointers, the later ones
 * the measurement and sample records. Old or malformed records are assembled by hand from nested
 * helpers such as measurementFrame() and sampleFrame(), so a change to a layout or type index has
 * to be matched there as well.
 */
#include "libs/measurement/data/measurement.h"

#include <gtest/gtest.h>

#include <thread>

#include "libs/measurement/data/polymorphic_types_serialization.h"
#include "libs/measurement/data/tests/fixtures.h"
#include "libs/measurement/data/value_archiving.h"
#include "libs/measurement/devices/fixed_geometry_device_description.h"
#include "libs/measurement/devices/portable_device_descriptions.h"
#include "libs/measurement/devices/zr5f_device_description.h"
#include "libs/measurement/geometry/bidirectional_image_geometry.h"
#include "libs/serialization/polymorphic.h"
#include "libs/serialization/tests/archive_test_support.h"

namespace {

using namespace ov::serialization::testing;
using namespace fixtures;
namespace ser = ov::serialization;

std::shared_ptr<const ser::ArchivingStrategy> strategy() { return m::PolymorphicTypesSerialization::getStrategy(); }

// T is the declared type of the pointer. Callers name it to write a derived object through its
// base, since the compiler cannot deduce T across that conversion. Passing nullptr as the strategy
// writes without one.
template <class T>
Bytes written(const std::shared_ptr<const T>& pointer, std::shared_ptr<const ser::ArchivingStrategy> s = strategy()) {
    return archived(pointer, std::move(s));
}

template <class T>
std::shared_ptr<const T> readBack(const Bytes& bytes, std::shared_ptr<const ser::ArchivingStrategy> s = strategy()) {
    return readWhole<std::shared_ptr<const T>>(bytes, std::move(s));
}

ov::not_null<std::shared_ptr<const m::DeviceDescription>> singleAngle() {
    auto device = std::make_shared<m::SingleAngleDeviceDescription>(L"Maker", L"Model", L"SN-7");
    device->emplaceGeometry(ov::not_null<std::shared_ptr<const m::Geometry>>(spot(45, L"45as0").get()));
    return ov::not_null<std::shared_ptr<const m::DeviceDescription>>(device);
}

// A null name leaves the sample without an explicit name, which is stored differently from a given
// one. The sample has one value, 0.5, for the single wavelength 550.
std::shared_ptr<const m::Sample> oneChannelSample(const std::wstring* name = nullptr) {
    auto sample = std::make_shared<m::ReflectanceSample>(Eigen::RowVectorXf::Constant(1, 0.5f),
                                                        m::ColorSpecification(Eigen::VectorXf::Constant(1, 550.0f)), spot(45));
    if (name) sample->setName(*name);
    return sample;
}

// --- frames of the strategy

TEST(MeasurementStrategy, FamiliesAndTypeCount) { EXPECT_EQ(strategy()->getTypeCount(), 40u); }

// A record is an int32 version, its body and an int32 byte count of that body. The pointer flag
// takes byte 0 and the type index bytes 1 to 8, so the kind record starts at 9, and the Sample
// record nested in it at 13 with its body from 17.
TEST(MeasurementStrategy, SampleFrame) {
    const Bytes bytes = written<m::Sample>(oneChannelSample());
    EXPECT_EQ(bytes[0], 0);                  // set pointer
    EXPECT_EQ(u64At(bytes, 1), 1u);          // ReflectanceSample
    EXPECT_EQ(i32At(bytes, 9), 1);           // kind record
    EXPECT_EQ(i32At(bytes, 13), 3);          // Sample record
    EXPECT_EQ(bytes[17], 0);                 // geometry pointer set
    EXPECT_EQ(u64At(bytes, 18), 4u);         // BidirectionalSpotGeometry
    // Without a name the body ends with the byte 1, then the two byte counts.
    EXPECT_EQ(bytes[bytes.size() - 9], 1);
    // The last four bytes count the kind record's body, which runs from 13 to size - 4; the four
    // before them count the Sample body, from 17 to size - 8. For a frame of 100 bytes the two
    // counts would be 83 and 75.
    EXPECT_EQ(static_cast<std::size_t>(i32At(bytes, bytes.size() - 4)), bytes.size() - 13 - 4);
    EXPECT_EQ(static_cast<std::size_t>(i32At(bytes, bytes.size() - 8)), bytes.size() - 17 - 8);

    const std::wstring name = L"A";
    const Bytes named = written<m::Sample>(oneChannelSample(&name));
    // An explicit name turns the marker into 0 and adds a uint64 length and the UTF-16 units: 1 +
    // 8 + 2 = 11 bytes for one letter, just before the 8 bytes of the two counts.
    EXPECT_EQ(slice(named, named.size() - 8 - 11, 11), cat({le<std::uint8_t>(0), le<std::uint64_t>(1), le<std::uint16_t>(u'A')}));
}

TEST(MeasurementStrategy, KindsDifferOnlyInTheirIndex) {
    const auto geometry = gloss(60);
    const auto glossSample = std::make_shared<const m::GlossSample>(2.0f, geometry, ov::Spectrum());
    const auto reflectance = std::make_shared<const m::ReflectanceSample>(
        2.0f, ov::Spectrum(), ov::not_null<std::shared_ptr<const m::SpotGeometry>>(geometry.get()));
    const Bytes g = written<m::Sample>(glossSample);
    const Bytes r = written<m::Sample>(reflectance);
    EXPECT_EQ(u64At(g, 1), 3u);
    EXPECT_EQ(u64At(r, 1), 1u);
    // Byte 9 is the first after the type index. From there on the two samples, built from the same
    // value, spectrum and geometry, are stored alike, so the index alone tells the reader which
    // class to build.
    EXPECT_EQ(slice(g, 9, g.size() - 9), slice(r, 9, r.size() - 9));
    EXPECT_EQ(u64At(g, 18), 8u);  // GlossGeometry
}

TEST(MeasurementStrategy, MeasurementFrame) {
    const auto measurement = std::make_shared<const m::Measurement>(singleAngle(), L"ID", L"Name");
    const Bytes bytes = written<m::AnyMeasurement>(measurement);
    EXPECT_EQ(u64At(bytes, 1), 40u);
    EXPECT_EQ(i32At(bytes, 9), 2);
    // The base record has version 1 and an empty body, hence four version bytes and a zero count.
    // The identifier follows at 21 with an 8-byte length and two 2-byte units, 12 bytes in all,
    // which puts the instrument's pointer flag at 33 and its type index at 34.
    EXPECT_EQ(slice(bytes, 13, 8), (Bytes{1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(slice(bytes, 21, 12), wide(u"ID"));
    EXPECT_EQ(bytes[33], 0);
    EXPECT_EQ(u64At(bytes, 34), 16u);  // SingleAngleDeviceDescription
    // Without samples the body ends with the uint64 0.
    EXPECT_EQ(u64At(bytes, bytes.size() - 12), 0u);
}

TEST(MeasurementStrategy, DeclaredTypeFrameWithoutStrategy) {
    const auto direction = std::make_shared<const g::SingleDirection>(Vector3(0.5, 0, 0.75));
    const Bytes plain = written<g::SingleDirection>(direction, nullptr);
    // Without a strategy the type index is replaced by all ones plus a second uint64: 1 flag byte,
    // 16 bytes for the two numbers and 56 for the body make 73. With the strategy a single index
    // suffices, giving 1 + 8 + 56 = 65.
    EXPECT_EQ(plain.size(), 1u + 16 + 56);
    EXPECT_EQ(u64At(plain, 1), ~std::uint64_t{0});
    EXPECT_EQ(u64At(plain, 9), 32u);
    EXPECT_EQ(readBack<g::SingleDirection>(plain, nullptr)->getDirection(), direction->getDirection());
    const Bytes indexed = written<g::SingleDirection>(direction);
    EXPECT_EQ(indexed.size(), 65u);
    EXPECT_EQ(u64At(indexed, 1), 13u);

    // A Measurement through a pointer to itself, as in the server's step parameters, whose
    // strategies know the instrument but no measurement family.
    const auto stepStrategy = std::make_shared<const ser::CombinedArchiving>(
        std::make_shared<const ser::PolymorphicArchiving<m::DeviceDescription, std::tuple<m::SingleAngleDeviceDescription>>>(),
        std::make_shared<const ser::PolymorphicArchiving<m::Geometry, std::tuple<m::BidirectionalSpotGeometry>>>(),
        std::make_shared<const ser::PolymorphicArchiving<g::Aperture, std::tuple<g::DiscAperture>>>());
    // The step strategy has no entry for measurements, so the pointer falls back to the all-ones
    // frame, which works because declared and actual type are the same. The record then starts at
    // 1 + 16 = 17 instead of 9. The instrument inside still needs its family, as it is held
    // through a base pointer.
    const auto measurement = std::make_shared<const m::Measurement>(singleAngle(), L"ID");
    const Bytes steps = written<m::Measurement>(measurement, stepStrategy);
    EXPECT_EQ(u64At(steps, 1), ~std::uint64_t{0});
    EXPECT_EQ(u64At(steps, 9), 152u);
    EXPECT_EQ(i32At(steps, 17), 2);
    EXPECT_EQ(readBack<m::Measurement>(steps, stepStrategy)->getIdentifier(), L"ID");
}

// Writing throws for a class that the strategy does not list, even when other classes with the
// same base are listed, and the message names the actual class rather than the declared one. The
// generic description at the end is listed and gets index 24.
TEST(MeasurementStrategy, ClassesOutsideTheFamiliesAreNotWritten) {
    const auto ulmor2 = std::make_shared<const m::uLmor2DeviceDescription>(m::uLmor2DeviceDescription::InstrumentType(), L"1");
    EXPECT_EQ(failure<ser::unknown_type>([&] { written<m::DeviceDescription>(ulmor2); }),
              "'ov::measurement::uLmor2DeviceDescription' cannot be serialized.");
    const auto unsupported = std::make_shared<const m::UnsupportedMeasurement>(L"X", L"reason");
    EXPECT_EQ(failure<ser::unknown_type>([&] { written<m::AnyMeasurement>(unsupported); }),
              "'ov::measurement::UnsupportedMeasurement' cannot be serialized.");
    const auto generic = std::make_shared<const m::ZR5FGenericDeviceDescription>(L"1");
    EXPECT_EQ(u64At(written<m::DeviceDescription>(generic), 1), 24u);
}

TEST(MeasurementStrategy, InstrumentDescriptionBytes) {
    const auto device = std::make_shared<const m::SingleAngleDeviceDescription>();
    const Bytes empty = wide(u"");
    // Sizes from the inside out: six empty strings of 8 bytes, an int64 and a byte make 57; the
    // description record adds 8 for version and count, 65. The uint64 in front gives 73, the two
    // enclosing records 81 and 89, and the pointer flag with the type index 98.
    const Bytes description = record(1, cat({empty, empty, empty, empty, empty, empty, le<std::int64_t>(1), le<std::uint8_t>(1)}));
    const Bytes expected = cat({le<std::uint8_t>(0), le<std::uint64_t>(16), record(1, record(1, cat({le<std::uint64_t>(0), description})))});
    EXPECT_EQ(written<m::DeviceDescription>(device), expected);
    EXPECT_EQ(expected.size(), 98u);
}

TEST(MeasurementStrategy, ReadingRefusals) {
    struct Case {
        const char* label;
        Bytes bytes;
        const char* message;
    };
    // Index 41 lies one past the last of the 40 types. In the second case the all-ones frame asks
    // for the declared type itself, and Geometry is abstract, so there is nothing the reader could
    // create.
    const Case cases[] = {
        {"index above the families", cat({le<std::uint8_t>(0), le<std::uint64_t>(41)}),
         "'ov::measurement::Geometry' cannot be deserialized."},
        {"abstract declared type", cat({le<std::uint8_t>(0), le(~std::uint64_t{0}), le<std::uint64_t>(32)}),
         "'ov::measurement::Geometry' cannot be deserialized."},
    };
    for (const auto& c : cases) {
        MemoryUnarchiver reader(c.bytes, strategy(), ByteLimit::input);
        std::shared_ptr<const m::Geometry> geometry;
        EXPECT_EQ(failure<ser::unknown_type>([&] { reader.read(geometry); }), c.message) << c.label;
        EXPECT_EQ(reader.remaining(), 0u) << c.label;
    }
    // SingleDirection writes 32 as the second number, so 33 is refused although the declared type
    // could be created.
    MemoryUnarchiver tag(cat({le<std::uint8_t>(0), le(~std::uint64_t{0}), le<std::uint64_t>(33)}), strategy(), ByteLimit::input);
    std::shared_ptr<const g::SingleDirection> direction;
    EXPECT_EQ(failure<ser::unknown_type>([&] { tag.read(direction); }),
              "'ov::measurement::geometry::SingleDirection' cannot be deserialized.");

    // An IdealDiffuseIllumination where a SingleDirection is declared.
    const auto diffuse = std::make_shared<const g::IdealDiffuseIllumination>(g::IdealDiffuseIllumination::Orientation::Reflection,
                                                                             std::nullopt);
    // Written through its base, the object gets the index of its real class, which the strategy
    // knows, so the error is wrong_type rather than unknown_type. rfind with position 0 returns 0
    // just for a matching prefix, which leaves the rest of the message open.
    MemoryUnarchiver mismatch(written<g::SampleSource>(diffuse), strategy(), ByteLimit::input);
    EXPECT_EQ(failure<ser::wrong_type>([&] { mismatch.read(direction); })
                  .rfind("Type mismatch: expected 'ov::measurement::geometry::SingleDirection', got '", 0),
              0u);

    // A lone byte 1 is the whole frame of a null pointer, a state that a not_null target cannot
    // hold, so the read throws instead of returning.
    MemoryUnarchiver null(le<std::uint8_t>(1), strategy(), ByteLimit::input);
    EXPECT_EQ(failure<std::invalid_argument>([&] { null.read<ov::not_null<std::shared_ptr<const m::Sample>>>(); }),
              "Stream contained nullptr for not_null pointer type");
}

TEST(MeasurementStrategy, AGeometryPointerReadsAnImageGeometry) {
    const std::shared_ptr<const m::Geometry> camera = image(4, 3, 4, 3).get();
    const auto read = readBack<m::Geometry>(written<m::Geometry>(camera));
    ASSERT_NE(dynamic_cast<const m::BidirectionalImageGeometry*>(read.get()), nullptr);
    EXPECT_EQ(read->getColumns(), 4u);
    // shared_from_this() needs an object that a shared_ptr already owns; a geometry restored
    // without that ownership in place would throw std::bad_weak_ptr here.
    EXPECT_EQ(read->shared_from_this(), read);
}

TEST(MeasurementStrategy, OneStrategyOnTwoThreadsWritesTheSameBytes) {
    // Both threads write through the same strategy object, so one write must not disturb another
    // through it. The measurement is complete before the threads start and is not changed after
    // that. Each thread overwrites a vector of its own, and the comparison waits for both joins;
    // it sees the last of the 20 results.
    const auto s = strategy();
    const auto measurement = std::make_shared<m::Measurement>(singleAngle(), L"ID", L"Name");
    measurement->addSamples({m::Measurement::SamplePointer(oneChannelSample()), spectral(spot(15))});
    const std::shared_ptr<const m::AnyMeasurement> any = measurement;
    const Bytes alone = written(any, s);
    Bytes first, second;
    std::thread a([&] { for (int i = 0; i < 20; ++i) first = written(any, s); });
    std::thread b([&] { for (int i = 0; i < 20; ++i) second = written(any, s); });
    a.join();
    b.join();
    EXPECT_EQ(first, alone);
    EXPECT_EQ(second, alone);
}

// --- measurement records

void expectSameSample(const m::Sample& a, const m::Sample& b) {
    // typeid on a reference to a polymorphic object gives its dynamic type, so a sample restored
    // as another kind fails here even if the values agree.
    EXPECT_EQ(typeid(a), typeid(b));
    EXPECT_EQ(typeid(a.getGeometry()), typeid(b.getGeometry()));
    EXPECT_TRUE(a.getGeometry().isSameGeometry(b.getGeometry()));
    EXPECT_EQ(a.getGeometry().getName(), b.getGeometry().getName());
    EXPECT_EQ(a.getValue().getDimensions(), b.getValue().getDimensions());
    const std::uint64_t count = a.getValue().getValueCount();
    EXPECT_TRUE(std::equal(a.getValue().data(), a.getValue().data() + count, b.getValue().data()));
    EXPECT_EQ(a.getColorSpecification().index(), b.getColorSpecification().index());
    EXPECT_EQ(a.getWavelengths(), b.getWavelengths());
    EXPECT_EQ(a.getConversionToXYZ(), b.getConversionToXYZ());
    EXPECT_EQ(a.getSystemResponse(), b.getSystemResponse());
    EXPECT_EQ(a.hasExplicitName(), b.hasExplicitName());
    EXPECT_EQ(a.getName(), b.getName());
    // The order of arguments matters: b is the sample read back, and it is expected to come
    // without auxiliary data, whatever a held.
    EXPECT_TRUE(b.getAuxiliaryDataList().empty());
}

TEST(MeasurementRecord, RoundTripOfSeveralSamples) {
    auto measurement = std::make_shared<m::Measurement>(singleAngle(), L"ID-1", L"Panel \u00e9");
    measurement->setCorrectionMode(m::SpectralCorrectionMode::ZR98);
    // Extended metadata is not archived: the entry appended here is gone from the copy, whereas
    // the correction mode set just above survives.
    measurement->getExtendedMetadata().append(m::metadata::CorrectionMode(m::SpectralCorrectionMode::ZR98));
    ov::Image<float> pixels(ov::ImageDimensions(4, 3, 1, 3));
    for (int i = 0; i < 36; ++i) pixels.data()[i] = static_cast<float>(i) / 7;
    auto imageSample = std::make_shared<m::TransmittanceSample>(std::move(pixels), m::ColorSpecification(ov::MatrixT<float, 3, 3>::identity()),
                                                                image(4, 3, 4, 3));
    imageSample->setName(L"camera sample");
    measurement->addSamples({m::Measurement::SamplePointer(oneChannelSample()), spectral(spot(15), 0.25f),
                             m::Measurement::SamplePointer(imageSample),
                             m::Measurement::SamplePointer(m::GlossSample::fromGlossValue(90, gloss(60), m::getASTM_D523SystemResponse()).get())});

    const auto read = std::dynamic_pointer_cast<const m::Measurement>(readBack<m::AnyMeasurement>(written<m::AnyMeasurement>(measurement)));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->getIdentifier(), L"ID-1");
    EXPECT_EQ(read->getName(), L"Panel \u00e9");
    EXPECT_EQ(read->getDateTime(), measurement->getDateTime());
    EXPECT_EQ(read->getCorrectionMode(), m::SpectralCorrectionMode::ZR98);
    EXPECT_TRUE(read->getExtendedMetadata().empty());
    EXPECT_EQ(typeid(read->getInstrument()), typeid(m::SingleAngleDeviceDescription));
    EXPECT_TRUE(read->getInstrument().isSameDevice(measurement->getInstrument()));
    ASSERT_EQ(read->getNumSamples(), measurement->getNumSamples());
    for (std::size_t i = 0; i < read->getNumSamples(); ++i) expectSameSample(measurement->getSample(i), read->getSample(i));
    // Written again, the copy gives the same bytes.
    EXPECT_EQ(written<m::AnyMeasurement>(read), written<m::AnyMeasurement>(measurement));
}

// The body of a measurement record up to the principal metadata: base record, identifier, instrument.
Bytes measurementHead(const std::u16string& identifier) {
    // The instrument is a full pointer frame of its own, with flag, type index and records, so the
    // writer's bytes can be spliced in unchanged. record(1, {}) is the 8-byte empty base record.
    return cat({record(1, {}), wide(identifier), written<m::DeviceDescription>(singleAngle().get())});
}

Bytes measurementFrame(std::int32_t version, const Bytes& body) {
    return cat({le<std::uint8_t>(0), le<std::uint64_t>(40), record(version, body)});
}

TEST(MeasurementRecord, VersionOneHasNoNameAndNoCorrectionMode) {
    const std::int64_t ticks = 16'000'000'000'000'000;
    // A version 1 body goes from the instrument straight to the date record and the sample count,
    // with no principal metadata record around the date. The reader fills the gaps: the name
    // becomes the identifier and the correction mode None. The tick count has to come back
    // unconverted.
    const Bytes body = cat({measurementHead(u"OLD"), record(0, le(ticks)), le<std::uint64_t>(0)});
    const auto read = std::dynamic_pointer_cast<const m::Measurement>(readBack<m::AnyMeasurement>(measurementFrame(1, body)));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->getName(), L"OLD");
    EXPECT_EQ(read->getDateTime().time_since_epoch().count(), ticks);
    EXPECT_EQ(read->getCorrectionMode(), m::SpectralCorrectionMode::None);
}

TEST(MeasurementRecord, CorrectionModeMarkerOne) {
    // The uint32 after the date is a marker: 0 is followed by an int32 correction mode, as in the
    // next test, and 1 ends the record without one, which reads as None.
    const Bytes principal = record(1, cat({wide(u"N"), record(0, le<std::int64_t>(5)), le<std::uint32_t>(1)}));
    const Bytes body = cat({measurementHead(u"ID"), principal, le<std::uint64_t>(0)});
    const auto read = std::dynamic_pointer_cast<const m::Measurement>(readBack<m::AnyMeasurement>(measurementFrame(2, body)));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->getName(), L"N");
    EXPECT_EQ(read->getCorrectionMode(), m::SpectralCorrectionMode::None);
}

TEST(MeasurementRecord, RecordsTheReaderRefuses) {
    const Bytes principal = record(1, cat({wide(u"N"), record(0, le<std::int64_t>(5)), le<std::uint32_t>(0), le<std::int32_t>(0)}));
    // An empty base record whose count claims 4 bytes. It replaces the first 8 bytes of the
    // regular head, so the reader finds a count that disagrees with what it consumed.
    Bytes wrongBaseCount = cat({le<std::int32_t>(1), le<std::uint32_t>(4)});
    struct Case {
        const char* label;
        Bytes bytes;
        const char* message;
    };
    const Case cases[] = {
        {"version 3", measurementFrame(3, cat({measurementHead(u"ID"), principal, le<std::uint64_t>(0)})), "Unknown version."},
        {"base record count 4",
         measurementFrame(2, cat({wrongBaseCount, slice(measurementHead(u"ID"), 8, measurementHead(u"ID").size() - 8), principal,
                                  le<std::uint64_t>(0)})),
         "Serialization failed; errornous version handling?"},
    };
    for (const auto& c : cases) {
        MemoryUnarchiver reader(c.bytes, strategy(), ByteLimit::input);
        std::shared_ptr<const m::AnyMeasurement> measurement;
        EXPECT_EQ(failure<ser::wrong_version>([&] { reader.read(measurement); }), c.message) << c.label;
        // The target pointer stays null after a failed read, so the caller does not receive a
        // half-filled measurement.
        EXPECT_FALSE(measurement) << c.label;
    }
}

// A ReflectanceSample frame around a Sample record of the given version and body.
Bytes sampleFrame(std::int32_t sampleVersion, const Bytes& sampleBody) {
    return cat({le<std::uint8_t>(0), le<std::uint64_t>(1), record(1, record(sampleVersion, sampleBody))});
}

Bytes geometryPointer() {
    return written<m::Geometry>(spot(45).get());
}

// Uses the all-ones frame of a pointer written through its own type. The data bytes are passed in
// separately so that a test can combine dimensions with data that does not fit them: a 0 byte for
// no values, or 1 with a uint64 count and the floats.
Bytes imageReference(std::uint64_t w, std::uint64_t h, std::uint64_t d, std::uint64_t c, const Bytes& data) {
    const Bytes dimensions = record(1, cat({record(1, cat({le(w), le(h)})), le(d), le(c)}));
    return cat({le(~std::uint64_t{0}), le<std::uint64_t>(48), record(1, cat({record(1, dimensions), data}))});
}

TEST(SampleRecord, RefusedRecords) {
    // The leading int64 is the index of the channel meaning, 0 here; one of the cases below puts 3
    // in its place.
    const Bytes spectrum = cat({le<std::int64_t>(0), record(1, cat({le<std::uint64_t>(0), le<std::uint64_t>(1), le<std::uint8_t>(0)}))});
    const Bytes pixel = imageReference(1, 1, 1, 1, cat({le<std::uint8_t>(1), le<std::uint64_t>(1), le(0.5f)}));
    struct Case {
        const char* label;
        Bytes bytes;
        const char* message;
    };
    const Case cases[] = {
        {"version 2", sampleFrame(2, {}), "Breaking change prevents deserialization of Sampel version 2 or below."},
        {"version 4", sampleFrame(4, {}), "Unknown version."},
        // Dimensions without values would leave the accessors indexing a missing array.
        {"no data for 2 x 2 x 1 x 3", sampleFrame(3, cat({geometryPointer(), imageReference(2, 2, 1, 3, le<std::uint8_t>(0)), spectrum, le<std::uint8_t>(1)})),
         "Sample value image of 2 x 2 x 1 x 3 values holds no data."},
        {"channel meaning index 3", sampleFrame(3, cat({geometryPointer(), pixel, le<std::int64_t>(3)})), "Unexpected data type index 3 for '"},
    };
    for (const auto& c : cases) {
        MemoryUnarchiver reader(c.bytes, strategy(), ByteLimit::input);
        std::shared_ptr<const m::Sample> sample;
        std::string message;
        // Catching std::exception lets one loop cover the cases whatever type they throw. If
        // nothing is thrown, the message stays empty and the comparison fails. A prefix is
        // compared because the last message goes on after its opening quote.
        try {
            reader.read(sample);
        } catch (const std::exception& e) {
            message = e.what();
        }
        EXPECT_EQ(message.substr(0, std::string(c.message).size()), c.message) << c.label;
        EXPECT_FALSE(sample) << c.label;
    }
    // The no-data sample record with an empty image is well-formed: it is what a placeholder writes.
    MemoryUnarchiver empty(sampleFrame(3, cat({geometryPointer(), imageReference(0, 0, 0, 0, le<std::uint8_t>(0)), spectrum, le<std::uint8_t>(1)})),
                           strategy(), ByteLimit::input);
    std::shared_ptr<const m::Sample> sample;
    // Zero dimensions agree with zero values, so the record loads; asking for a value then throws
    // rather than indexing an array that is not there.
    empty.read(sample);
    ASSERT_TRUE(sample);
    EXPECT_THROW(sample->getValue(0, 0), std::out_of_range);
}

TEST(SampleRecord, GlossConversionsCheckTheSpecularPickup) {
    // A gloss geometry body is a bidirectional spot geometry body: only the type index differs,
    // so a pickup off the mirror direction can be stored.
    const auto offMirror = [](double degrees) {
        const double light = 60.0 / 180.0 * M_PI;
        const double view = (60.0 + degrees) / 180.0 * M_PI;
        const std::shared_ptr<const m::Geometry> bidirectional = std::make_shared<const m::BidirectionalSpotGeometry>(
            direction(std::sin(light), 0, std::cos(light)), direction(-std::sin(view), 0, std::cos(view)), disc(4), L"g",
            m::Illumination());
        // The bytes are written as a spot geometry with index 4, and bytes 1 to 8, just after the
        // pointer flag, are overwritten with index 8. The reader then builds a GlossGeometry
        // without refusing the direction; the check comes later, in the conversion, where 2
        // degrees off the mirror direction is refused and 1 degree passes.
        Bytes bytes = written(bidirectional);
        EXPECT_EQ(u64At(bytes, 1), 4u);
        const Bytes glossIndex = le<std::uint64_t>(8);
        std::copy(glossIndex.begin(), glossIndex.end(), bytes.begin() + 1);
        const auto read = std::dynamic_pointer_cast<const m::GlossGeometry>(readBack<m::Geometry>(bytes));
        EXPECT_TRUE(read);
        return ov::not_null<std::shared_ptr<const m::GlossGeometry>>(read);
    };
    EXPECT_EQ(failure<std::runtime_error>([&] { m::GlossSample::fromGlossValue(50, offMirror(2), ov::Spectrum()); }),
              "invalid gloss geometry");
    EXPECT_NO_THROW(m::GlossSample::fromGlossValue(50, offMirror(1), ov::Spectrum()));
}

TEST(SampleRecord, PerPixelWalksCheckTheImageAgainstTheGeometry) {
    // Two pixels of a camera geometry whose emitter varies per pixel, over a value image of one pixel.
    class VaryingCamera : public m::BidirectionalImageGeometry {
    public:
        using BidirectionalImageGeometry::BidirectionalImageGeometry;
        // Returning false tells conversions that one emitter does not stand for the whole image.
        // Column 0 has a direction cosine of 1 and column 1 of 0.5, so the two pixels need
        // different factors.
        bool hasSpatiallyConstantEmitter() const override { return false; }
        SourcePtr getEmitter(std::size_t, std::size_t column) const override {
            return SourcePtr(std::make_shared<g::SingleDirection>(Vector3(0, 0, column == 0 ? 1.0 : 0.5)));
        }
        using BidirectionalImageGeometry::getEmitter;
    };
    const auto varying = std::make_shared<const VaryingCamera>(
        ov::SizeT<std::size_t>(2, 1),
        ov::not_null<std::shared_ptr<const g::RectangularAperture>>(
            std::make_shared<g::RectangularAperture>(ov::SizeT<double>(2, 1), ov::PointT<double>(0, 0), L"")),
        direction(0, 0, 1), direction(0, 0, 1), L"varying", m::Illumination());
    const ov::not_null<std::shared_ptr<const m::ImageGeometry>> camera(varying);
    ov::Image<float> matching(ov::ImageDimensions(2, 1, 1, 1));
    matching.data()[0] = matching.data()[1] = 1.0f;
    const auto converted = m::ReflectanceSample::fromReflectanceFactor(std::move(matching), m::ColorSpecification(), camera);
    // The factor is converted as factor x cosine / pi: for column 1 that is 1 x 0.5 / pi, about
    // 0.159. Using the emitter of column 0 would give about 0.318.
    EXPECT_FLOAT_EQ(converted->getValue().data()[1], static_cast<float>(0.5 / M_PI));

    EXPECT_EQ(failure<std::runtime_error>([&] {
                  m::ReflectanceSample::fromReflectanceFactor(ov::Image<float>(ov::ImageDimensions(1, 1, 1, 1)),
                                                              m::ColorSpecification(), camera);
              }),
              "the value image does not match the sample geometry");
    // The constructor accepts an image that does not fit the camera, so the conversion in the
    // other direction has to make the check itself.
    const m::ReflectanceSample mismatched(ov::Image<float>(ov::ImageDimensions(1, 1, 1, 1)), m::ColorSpecification(), camera);
    EXPECT_EQ(failure<std::runtime_error>([&] { mismatched.getValueAsReflectanceFactor(); }),
              "the value image does not match the sample geometry");
}

}  // namespace
