// CxF files and paths as a customer could hand them over: a FIFO in place of a file, entity
// text and attribute counts beyond the parser's bounds, integers at the edges of their fields,
// and geometry values that describe no geometry. Each refusal reaches only what it must: the
// file, or the one measurement whose colour spec holds the value.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "libs/base/string_conversion.h"
#include "libs/base/tests/fifo_wait.h"
#include "libs/base/tests/temp_folder.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/geometry/spot_geometry.h"
#include "processing/measurementexchange/cxf2_read_adaptor.h"
#include "processing/measurementexchange/cxf3_document.h"
#include "processing/measurementexchange/cxf3_read_adaptor.h"
#include "processing/measurementexchange/cxf_adaptor_factory.h"
#include "processing/measurementexchange/lmx_runtime.h"
#include "processing/metadata/xml_helpers.h"

namespace KORVELT::cxf {
namespace {

namespace m = ov::measurement;
namespace xml = KORVELT::xml;

// One colour spec: an annular single-angle geometry unless `geometry` says otherwise.
struct Spec {
    Spec(std::string id, std::string illuminationAngle = "45", std::string aperture = "8",
         std::string increment = "10", std::string geometry = "")
        : id(std::move(id)), illuminationAngle(std::move(illuminationAngle)), aperture(std::move(aperture)),
          increment(std::move(increment)), geometry(std::move(geometry)) {}

    std::string id;
    std::string illuminationAngle;
    std::string aperture;
    std::string increment;
    std::string geometry;  // a whole GeometryChoice element, replacing the annular one
};

std::string specText(const Spec& spec) {
    const std::string geometry =
        !spec.geometry.empty()
            ? spec.geometry
            : "<GeometryChoice><SingleAngle><SingleAngleConfiguration>Annular</SingleAngleConfiguration>"
              "<IlluminationAngle>" + spec.illuminationAngle + "</IlluminationAngle>"
              "<MeasurementAngle>0</MeasurementAngle></SingleAngle></GeometryChoice>";
    const std::string model = spec.geometry.empty() ? "Portable 45" : "Goniometer 6";
    return "<ColorSpecification Id=\"" + spec.id + "\"><MeasurementSpec>"
           "<MeasurementType>Spectrum_Reflectance</MeasurementType>" + geometry +
           "<WavelengthRange StartWL=\"400\" Increment=\"" + spec.increment + "\"/>"
           "<Aperture>" + spec.aperture + "</Aperture>"
           "<Device><Manufacturer>Vimsey</Manufacturer><Model>" + model + "</Model>"
           "<SerialNumber>10042</SerialNumber></Device></MeasurementSpec></ColorSpecification>";
}

// One object per colour spec, "o1" on the first and so on, each with a spectrum of four values.
// `doctype` goes before the root, `objectAttributes` and `note` into the first object.
std::string cxf3Text(const std::vector<Spec>& specs, const std::string& doctype = "",
                     const std::string& firstName = "Panel 1", const std::string& objectAttributes = "",
                     const std::string& note = "") {
    std::string objects, collection;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        objects += "<Object ObjectType=\"Target\" Id=\"o" + n + "\" Name=\"" + (i == 0 ? firstName : "Panel " + n) +
                   "\"" + (i == 0 ? objectAttributes : "") + "><CreationDate>2021-03-04T05:06:07Z</CreationDate>" +
                   (i == 0 ? note : "") + "<ColorValues><ReflectanceSpectrum ColorSpecification=\"" + specs[i].id +
                   "\" StartWL=\"400\">0.05 0.1 0.125 0.25</ReflectanceSpectrum></ColorValues></Object>";
        collection += specText(specs[i]);
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + doctype +
           "<CxF xmlns=\"http://colorexchangeformat.com/CxF3-core\"><Resources><ObjectCollection>" + objects +
           "</ObjectCollection><ColorSpecificationCollection>" + collection +
           "</ColorSpecificationCollection></Resources></CxF>";
}

std::string replaceFirst(std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
}

const std::vector<Spec> kThreeGood = {{"A"}, {"B"}, {"C"}};

std::wstring errorOf(const ov::not_null<std::shared_ptr<m::AnyMeasurement>>& read) {
    const auto* unsupported = dynamic_cast<const m::UnsupportedMeasurement*>(read.get().get());
    return unsupported ? unsupported->getErrorMessage() : L"<supported>";
}

// Every number a read measurement holds, as far as the refusals concern them, is finite.
void expectFinite(const m::Measurement& measurement, const std::string& row) {
    for (std::size_t i = 0; i < measurement.getNumSamples(); ++i) {
        const auto& sample = dynamic_cast<const m::ReflectanceSample&>(measurement.getSample(i));
        EXPECT_TRUE(sample.getValueAsReflectanceFactor(0, 0).allFinite()) << row;
        const auto wavelengths = sample.getWavelengths();
        EXPECT_TRUE(wavelengths && wavelengths->allFinite()) << row;
        const auto& geometry = dynamic_cast<const m::SpotGeometry&>(sample.getGeometry());
        const double diameter = geometry.getAperture()->getDiameterMM();
        EXPECT_TRUE(std::isfinite(diameter) && diameter > 0.0) << row;
    }
}

class CxFOutsideFiles : public ::testing::Test {
protected:
    std::wstring write(const std::string& name, const std::string& text) const {
        return ov::from_utf8(folder.write(name, text).string());
    }
    ov::test::TempFolder folder;
};

// A FIFO without a writer, a socket and a device answer as a missing file does, and at once.
TEST_F(CxFOutsideFiles, NamedFilesThatAreNotRegularAnswerAtOnce) {
    const std::string fifo = (folder / "pipe.cxf").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketPath = (folder / "socket.cxf").string();
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    const std::wstring missing = ov::from_utf8((folder / "missing.cxf").string());
    EXPECT_EQ(lmx::c_xml_reader_file(missing).error(), lmx::ELMX_NO_FILE);

    const std::vector<std::pair<const char*, std::function<bool(const std::wstring&)>>> readers = {
        {"c_xml_reader_file",
         [](const std::wstring& p) { return lmx::c_xml_reader_file(p).error() == lmx::ELMX_NO_FILE; }},
        {"createCxFReadAdaptor", [](const std::wstring& p) { return createCxFReadAdaptor(p) == nullptr; }},
        {"readCxF3File", [](const std::wstring& p) { return readCxF3File(p) == nullptr; }},
        {"readCxF2File", [](const std::wstring& p) { return readCxF2File(p) == nullptr; }},
        {"unmarshal", [](const std::wstring& p) { return cc::CxF().unmarshal(p.c_str()) == lmx::ELMX_NO_FILE; }},
    };
    for (const std::string& path : {fifo, socketPath, std::string("/dev/zero")}) {
        for (const auto& [name, refuses] : readers) {
            SCOPED_TRACE(path + " through " + name);
            bool refused = false;
            EXPECT_TRUE(ov::test::returnsWithoutWaiting(fifo, [&] { refused = refuses(ov::from_utf8(path)); }))
                << "still waiting after 5 s";
            EXPECT_TRUE(refused);
        }
    }
    ::close(listener);
}

// The text that the entities of one file expand to is bounded, wherever the references stand:
// in an attribute value (the object's name) or in element content (an element the reader skips).
TEST_F(CxFOutsideFiles, EntityTextBeyondTheBoundRefusesTheFile) {
    // Ninety expansions of `a` through ten of `b`: within the expansion count, so only the
    // length decides. 27 units of b's own text count for each of its references.
    const auto doctype = [](std::size_t aLength) {
        return "<!DOCTYPE CxF [<!ENTITY a \"" + std::string(aLength, 'x') + "\"><!ENTITY b \"" +
               std::string("&a;&a;&a;&a;&a;&a;&a;&a;&a;") + "\">]>";
    };
    std::string tenB;
    for (int i = 0; i < 10; ++i) tenB += "&b;";
    // Within the bound however b's own text counts; beyond it by the expanded text alone.
    const std::size_t under = (xml::kEntityTextLimit - 10 * 27) / 90;  // 11647
    const std::size_t over = xml::kEntityTextLimit / 90 + 1;          // 11651
    struct Row {
        const char* name;
        std::size_t aLength;
        bool inAttribute;
        bool reads;
    };
    const Row rows[] = {
        {"just under, in an attribute", under, true, true},
        {"just under, in content", under, false, true},
        {"just over, in an attribute", over, true, false},
        {"just over, in content", over, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string text = cxf3Text(kThreeGood, doctype(row.aLength), row.inAttribute ? tenB : "Panel 1", "",
                                          row.inAttribute ? "" : "<Note xmlns=\"urn:x\">" + tenB + "</Note>");
        const auto adaptor = readCxF3File(write("entities.cxf", text));
        ASSERT_EQ(adaptor != nullptr, row.reads);
        if (!adaptor) continue;
        ASSERT_EQ(adaptor->getNumMeasurements(), 3u);
        const std::wstring name = adaptor->getMeasurementName(0);
        EXPECT_EQ(name, row.inAttribute ? std::wstring(90 * row.aLength, L'x') : L"Panel 1");
        EXPECT_EQ(errorOf(adaptor->getMeasurement(0)), L"<supported>");
    }
}

long peakResidentKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// One 2 MB entity referenced 99 times asked for 198 MB of text and seconds of work. Measured in
// a child process, whose peak starts near its size at the fork, not at the test program's peak.
TEST_F(CxFOutsideFiles, LargeEntityIsRefusedWithoutBuildingItsText) {
    const std::wstring plain = write("plain.cxf", cxf3Text(kThreeGood));
    std::string references;
    for (int i = 0; i < 99; ++i) references += "&big;";
    const std::wstring bomb = write(
        "bomb.cxf", cxf3Text(kThreeGood, "<!DOCTYPE CxF [<!ENTITY big \"" + std::string(2'000'000, 'x') + "\">]>",
                             "Panel 1", "", "<Note xmlns=\"urn:x\">" + references + "</Note>"));

    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        long report[4] = {0, 0, 0, 0};
        report[0] = readCxF3File(plain) != nullptr;
        const long afterPlain = peakResidentKiB();
        const auto start = std::chrono::steady_clock::now();
        report[1] = readCxF3File(bomb) == nullptr;
        report[2] = static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
        report[3] = peakResidentKiB() - afterPlain;
        (void)!::write(channel[1], report, sizeof report);
        ::_exit(0);
    }
    ::close(channel[1]);
    long report[4] = {0, 0, 0, 0};
    const ssize_t got = ::read(channel[0], report, sizeof report);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof report));
    EXPECT_TRUE(report[0]) << "the plain sample reads";
    EXPECT_TRUE(report[1]) << "the entity file is refused";
    // Bounds of a refusal that works, far from the 61 s and 2.4 GB of an expansion. The memory
    // bound is the sharp one; the time bound leaves room for a loaded or instrumented run.
    EXPECT_LT(report[2], 20000) << "milliseconds";
    EXPECT_LT(report[3], 64 * 1024) << "KiB above the plain sample's peak";
}

// Attribute names of two letters, enough for any count here.
std::string attributes(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += " q";
        text += static_cast<char>('a' + i % 26);
        text += static_cast<char>('a' + i / 26 % 26);
        text += static_cast<char>('a' + i / 676 % 26);
        text += "=\"\"";
    }
    return text;
}

// The object has three attributes of its own: ObjectType, Id and Name.
TEST_F(CxFOutsideFiles, ObjectsCarryAtMostTheAttributeBound) {
    const auto withAttributes = [&](std::size_t count) {
        return readCxF3File(write("attributes.cxf", cxf3Text(kThreeGood, "", "Panel 1", attributes(count - 3))));
    };
    const auto atBound = withAttributes(xml::kMaxAttributeCount);
    ASSERT_NE(atBound, nullptr);
    EXPECT_EQ(errorOf(atBound->getMeasurement(0)), L"<supported>");
    EXPECT_EQ(withAttributes(xml::kMaxAttributeCount + 1), nullptr);
}

// Signed fields read their sign; one outside its field's range refuses the whole document.
TEST_F(CxFOutsideFiles, IncrementsReadAsSignedSixteenBitValues) {
    struct Row {
        const char* increment;
        lmx::elmx_error code;
        const wchar_t* firstError;  // of the object whose colour spec has this increment
    };
    const Row rows[] = {
        {"-10", lmx::ELMX_OK, L"Invalid wavelength range for \"A\""},
        {"-32768", lmx::ELMX_OK, L"Invalid wavelength range for \"A\""},
        {"32767", lmx::ELMX_OK, L"<supported>"},
        {"-32769", lmx::ELMX_BAD_VALUE, nullptr},
        {"32768", lmx::ELMX_BAD_VALUE, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.increment);
        Spec a{"A"};
        a.increment = row.increment;
        const std::wstring path = write("increment.cxf", cxf3Text({a, {"B"}, {"C"}}));
        cc::CxF document;
        EXPECT_EQ(document.unmarshal(path.c_str()), row.code);
        const auto adaptor = readCxF3File(path);
        ASSERT_EQ(adaptor != nullptr, row.code == lmx::ELMX_OK);
        if (!adaptor) continue;
        EXPECT_EQ(errorOf(adaptor->getMeasurement(0)), row.firstError);
        for (std::uint64_t i = 1; i < 3; ++i) EXPECT_EQ(errorOf(adaptor->getMeasurement(i)), L"<supported>") << i;
    }
    cc::CxF document;
    const std::string negativeStart = replaceFirst(cxf3Text({{"A"}}), "StartWL=\"400\" Increment", "StartWL=\"-400\" Increment");
    EXPECT_EQ(document.unmarshal(write("start.cxf", negativeStart).c_str()), lmx::ELMX_BAD_VALUE)
        << "unsigned fields still refuse a sign";
}

// Angles that are not finite and apertures that are not positive describe no geometry: the
// measurement on that colour spec is refused, the others read, and nothing read holds a NaN.
TEST_F(CxFOutsideFiles, GeometryValuesOutOfRangeRefuseTheirMeasurement) {
    const auto multiAngle = [](const std::string& illumination, const std::string& aspecular,
                               const std::string& azimuth) {
        return "<GeometryChoice><MultiAngle><BRDFAngle><IlluminationAngle>" + illumination +
               "</IlluminationAngle><Aspecular>" + aspecular + "</Aspecular>" +
               (azimuth.empty() ? "" : "<Azimuth>" + azimuth + "</Azimuth>") + "</BRDFAngle></MultiAngle></GeometryChoice>";
    };
    const char* kAngle = "CxF3 geometry angle out of range";
    const char* kAperture = "CxF3 aperture diameter out of range";
    struct Row {
        const char* name;
        Spec bad;
        const char* error;
    };
    const Row rows[] = {
        {"illumination NaN", {"X", "NaN"}, kAngle},
        {"illumination inf", {"X", "inf"}, kAngle},
        {"illumination -INF", {"X", "-INF"}, kAngle},
        {"aperture -5mm", {"X", "45", "-5mm"}, kAperture},
        {"aperture NaN", {"X", "45", "NaN"}, kAperture},
        {"aperture 0", {"X", "45", "0"}, kAperture},
        {"aperture INF mm", {"X", "45", "INF mm"}, kAperture},
        {"multi-angle aspecular NaN", {"X", "45", "8", "10", multiAngle("45", "NaN", "")}, kAngle},
        {"multi-angle illumination inf", {"X", "45", "8", "10", multiAngle("inf", "15", "")}, kAngle},
        {"multi-angle azimuth NaN", {"X", "45", "8", "10", multiAngle("45", "15", "NaN")}, kAngle},
        {"finite multi-angle", {"X", "45", "8", "10", multiAngle("45", "15", "90")}, nullptr},
        {"aperture 6.5mm", {"X", "45", "6.5mm"}, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto adaptor = readCxF3File(write("geometry.cxf", cxf3Text({{"A"}, row.bad, {"C"}})));
        ASSERT_NE(adaptor, nullptr);
        ASSERT_EQ(adaptor->getNumMeasurements(), 3u);
        for (std::uint64_t i = 0; i < 3; ++i) {
            const auto read = adaptor->getMeasurement(i);
            if (i == 1 && row.error != nullptr) {
                EXPECT_EQ(errorOf(read), ov::from_utf8(row.error));
                continue;
            }
            const auto* measurement = dynamic_cast<const m::Measurement*>(read.get().get());
            ASSERT_NE(measurement, nullptr) << i << ": " << ov::to_utf8(errorOf(read));
            expectFinite(*measurement, row.name);
        }
    }
}

// A refusal belongs to the colour spec stored last under its identifier, as its geometry does.
TEST_F(CxFOutsideFiles, TheLastColourSpecOfAnIdentifierDecides) {
    const Spec bad{"A", "NaN"};
    const std::string end = "</ColorSpecificationCollection>";
    const std::string goodThenBad = replaceFirst(cxf3Text({{"A"}}), end, specText(bad) + end);
    const std::string badThenGood = replaceFirst(cxf3Text({bad}), end, specText({"A"}) + end);
    EXPECT_EQ(errorOf(readCxF3File(write("a.cxf", goodThenBad))->getMeasurement(0)),
              L"CxF3 geometry angle out of range");
    EXPECT_EQ(errorOf(readCxF3File(write("b.cxf", badThenGood))->getMeasurement(0)), L"<supported>");
}

std::string fixtureText(const char* name) {
    const char* root = std::getenv("OV_SOURCE_DIR");
    std::ifstream stream(std::filesystem::path(root != nullptr ? root : ".") /
                             "processing/measurementexchange/tests/fixtures" / name,
                         std::ios::binary);
    if (!stream) throw std::runtime_error(std::string("missing fixture ") + name);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// The fuzz seeds stand just within the bounds, so that a mutation crosses them.
TEST_F(CxFOutsideFiles, FuzzSeedsStandJustWithinTheBounds) {
    struct Row {
        const char* seed;
        std::string from, to;  // one more reference, one more attribute
        const char* refusal;
    };
    const Row rows[] = {
        {"internal_entities.cxf", "&amp;&lt;", "&a;&amp;&lt;",
         "Error parsing XML: Entity references expand to more than 1048576 characters of text"},
        {"many_attributes.cxf", " Name=\"Panel 1\"", " Name=\"Panel 1\" Id2=\"\"",
         "Error parsing XML: An element carries more than 4000 attributes"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.seed);
        const std::string text = fixtureText(row.seed);
        EXPECT_LE(text.size(), 64u << 10);
        const auto adaptor = readCxF3File(write("seed.cxf", text));
        ASSERT_NE(adaptor, nullptr);
        EXPECT_EQ(adaptor->getMeasurementName(0), L"Panel 1");
        EXPECT_EQ(errorOf(adaptor->getMeasurement(0)), L"<supported>");
        const std::string crossed = replaceFirst(text, row.from, row.to);
        EXPECT_EQ(readCxF3File(write("crossed.cxf", crossed)), nullptr);
        try {
            xml::parseXmlString(crossed);
            ADD_FAILURE() << "the crossed seed parses";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), row.refusal);
        }
    }
}

}  // namespace
}  // namespace KORVELT::cxf
