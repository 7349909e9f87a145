// The measuring application's folders: the instrument model by image size, where the camera
// images are found and the order of the samples, the failures and hostile folders through the
// front end (a null source and "Cannot read file ", nothing written), the material sources by
// class, and a folder imported into a DodAzuze2 material with flake textures read back with h5py.
#include "processing/import/xemapp_directory_importer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "libs/base/string_conversion.h"
#include "libs/base/tests/child_process.h"
#include "libs/base/tests/temp_folder.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/devices/zr5f_device_description.h"
#include "libs/measurement/devices/zrkx_device_description.h"
#include "libs/measurement/geometry/image_geometry.h"
#include "processing/import/tests/cpa2_import_support.h"
#include "processing/import/tests/xemapp_test_support.h"
#include "processing/import/xembrat_cpa2_importer.h"
#include "processing/utils/tests/log_capture.h"

namespace KORVELT::import {
namespace {

using namespace test;
namespace fs = std::filesystem;
namespace m = ov::measurement;
using MeasurementPtr = std::shared_ptr<m::Measurement>;

// Registered while the static objects are initialised, so it is in place before the tests run.
// GoogleTest takes ownership of the environment, so nothing here deletes it.
const auto* const kStartupFolder = ::testing::AddGlobalTestEnvironment(new DefinitionsStartupFolder);

// Republishes the two creation steps, so a test can call them directly and tell their results from
// those of the front end, getMaterialSources.
struct OpenXemApp : XemAppDirectoryImporter {
    using XemAppDirectoryImporter::createMaterialSource;
    using XemAppDirectoryImporter::createMeasurementSource;
};

// The spectro importer's own choice of material source.
struct PlainSpectro : SpectroImporter {
    std::wstring getName() const override { return L"plain"; }
    // The tests ask this class only for its material sources, so it has no measurement to offer.
    std::shared_ptr<FileMeasurementSource> createMeasurementSource(const std::wstring&) override { return nullptr; }
    using SpectroImporter::createMaterialSource;
};

struct Listed {
    std::vector<std::shared_ptr<MaterialSource>> sources;
    // A starting value that no test expects, so a front end that fails to write the count is
    // noticed.
    std::size_t count = 99;
    bool cannotRead = false;
    std::string log;
};

// Every kind accepted; the error line "Cannot read file <path>" looked for.
Listed listSources(Importer& importer, const fs::path& path) {
    KindFilter all;
    // The capture has to exist before the sources are asked for, and its text is copied into the
    // result because it ends with this function.
    utils::test::LogCapture capture(L"import");
    Listed out;
    out.sources = importer.getMaterialSources(wide(path), &all, nullptr, &out.count);
    out.cannotRead = capture.has(L"error", L"Cannot read file " + wide(path));
    out.log = capture.dump();
    return out;
}

// Names of the samples from first up to, but not including, end. With three images, (3, 15) gives
// the twelve samples that follow them.
std::vector<std::wstring> geometryNames(const m::Measurement& measurement, std::size_t first, std::size_t end) {
    std::vector<std::wstring> names;
    for (std::size_t i = first; i < end; ++i) names.push_back(measurement.getSample(i).getGeometry().getName());
    return names;
}

std::vector<std::wstring> widened(const std::vector<std::string>& names) {
    std::vector<std::wstring> out;
    for (const std::string& name : names) out.push_back(ov::from_utf8(name));
    return out;
}

// Two models are tied to a single size, and the third accepts a range: 464 to 478 wide and 360 to
// 371 high, both ends included.
TEST(XemAppDeviceDescription, TheModelOfTheImageSize) {
    const auto k12 = deviceDescriptionForImageSize(480, 360, L"S-1");
    EXPECT_NE(dynamic_cast<m::ZRK12DeviceDescription*>(k12.get()), nullptr);
    EXPECT_EQ(k12->getSerialNumber(), L"S-1");
    EXPECT_NE(dynamic_cast<m::QZMNebuloskDeviceDescription*>(deviceDescriptionForImageSize(400, 320, L"S").get()), nullptr);
    // The smallest and the largest accepted size and one in between. The geometry must report the
    // size that was passed in, not a fixed one of the model.
    for (const auto& [width, height] : {std::pair<std::size_t, std::size_t>{464, 360}, {478, 371}, {470, 365}}) {
        const auto jadusco = std::dynamic_pointer_cast<m::QZMJaduscoDeviceDescription>(
            deviceDescriptionForImageSize(width, height, L"S"));
        ASSERT_NE(jadusco, nullptr) << width << " x " << height;
        EXPECT_EQ(jadusco->getImageGeometry(L"r15as15")->getWidthPixel(), width);
        EXPECT_EQ(jadusco->getImageGeometry(L"r15as15")->getHeightPixel(), height);
    }
    // Sizes just outside the accepted ones: one pixel too narrow, too wide or too high, as well as
    // an empty image and 480 x 360 with its sides exchanged.
    for (const auto& [width, height] : {std::pair<std::size_t, std::size_t>{0, 0}, {480, 361}, {463, 360}, {479, 371},
                                         {478, 372}, {400, 321}, {360, 480}}) {
        EXPECT_EQ(errorOf([&] { deviceDescriptionForImageSize(width, height, L"S"); }),
                  "Unsupported image resolution: " + std::to_string(width) + " x " + std::to_string(height));
    }
}

// The merged measurement holds the image samples first, at 0 to images - 1, and then the twelve
// spectral samples of spectra.csv. The data file is also read on its own to compare that second
// part.
TEST(XemAppFolder, ImageSamplesByNameThenTheSpectralOnes) {
    const ov::test::TempFolder folder;
    writeXemAppFolder(folder / "Panel", zrk12Images());
    const MeasurementPtr read = readXemAppMeasurement(wide(folder / "Panel"));
    const MeasurementPtr spectral = readXembratDataFile(wide(folder / "Panel" / "spectra.csv"));
    const std::size_t images = zrk12Images().size();
    ASSERT_EQ(read->getNumSamples(), images + 12);
    EXPECT_EQ(read->getName(), L"Panel");
    EXPECT_NE(dynamic_cast<const m::ZRK12DeviceDescription*>(&read->getInstrument()), nullptr);
    // The data file brings an instrument of its own; the merged measurement must not carry that
    // object on.
    EXPECT_NE(&read->getInstrument(), &spectral->getInstrument()) << "the instrument of the image size";
    EXPECT_EQ(geometryNames(*read, 0, images), widened(zrk12Images())) << "file names in byte order";
    EXPECT_EQ(geometryNames(*read, images, images + 12), geometryNames(*spectral, 0, 12)) << "as the data file orders them";

    for (std::size_t i = 0; i < images; ++i) {
        SCOPED_TRACE(zrk12Images()[i]);
        // The cast to a reference throws if the sample is of another kind, which fails the test at
        // this image.
        const auto& sample = dynamic_cast<const m::ReflectanceSample&>(read->getSample(i));
        EXPECT_TRUE(sample.isSpatial());
        // The colour specification is a variant, and get_if gives null when it holds something
        // other than a 3 x 3 matrix.
        const auto* matrix = std::get_if<ov::MatrixT<float, 3, 3>>(&sample.getColorSpecification());
        ASSERT_NE(matrix, nullptr) << "the camera matrix";
        EXPECT_EQ(*matrix, m::ZRKxDeviceDescription::getImageColorSpaceToXYZ());
        const Eigen::RowVectorXf pixel = sample.getValueAsReflectanceFactor(200, 100);
        // The written images have a factor that depends on the geometry name, so two images
        // swapped in the order would show. Blue is written as half of red, which also reveals
        // exchanged channels, and the tolerance is relative to the factor.
        const float factor = cameraFactor(zrk12Images()[i]);
        ASSERT_EQ(pixel.size(), 3);
        EXPECT_NEAR(pixel[0], factor, 1e-5f * factor);
        EXPECT_NEAR(pixel[2], 0.5f * factor, 1e-5f * factor);
    }
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_NE(&read->getSample(images + i), &spectral->getSample(i));
        EXPECT_EQ(read->getSample(images + i).getValue(0, 0), spectral->getSample(i).getValue(0, 0));
    }

    // The files are what OpenEXR's own tool reads.
    ov::test::ChildProcess header("/usr/bin/exrheader", {(folder / "Panel" / "r15as15.exr").string()});
    // Unlike the Python modules, which are skipped when missing, this tool is required and its
    // absence fails the test.
    ASSERT_TRUE(header.started()) << "exrheader is missing";
    ASSERT_EQ(header.waitForExit(std::chrono::seconds(60)), 0) << header.output();
    // The data window of an OpenEXR file names its last pixel inclusively, so 480 x 360 reads as
    // (479 359).
    EXPECT_NE(header.output().find("dataWindow (type box2i): (0 0) - (479 359)"), std::string::npos) << header.output();
    for (const char* channel : {"R, 32-bit floating-point", "G, 32-bit floating-point", "B, 32-bit floating-point"})
        EXPECT_NE(header.output().find(channel), std::string::npos) << header.output();
}

// The images are looked for in the folder itself and, if it has none, in images_0. In all cases
// the twelve spectral samples follow, and the size of the images decides the model.
TEST(XemAppFolder, WhereTheImagesAreFound) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> write;
        std::vector<std::string> images;  // geometry names of the image samples
        std::wstring model;
    };
    const Case cases[] = {
        {"only in images_0", [](const fs::path& f) { writeXemAppFolder(f, {"r15as45", "r15as15"}, true); },
         {"r15as15", "r15as45"}, L"ZR-K12"},
        {"in both: the folder's",
         [](const fs::path& f) {
             // The two places are not merged: one image in the folder is enough for the two in
             // images_0 to be left out.
             writeXemAppFolder(f, {"r15as15"});
             writeXemAppFolder(f, {"r15as45", "r15as80"}, true);
         },
         {"r15as15"}, L"ZR-K12"},
        {"the extension in any letter case, and of four characters only",
         [](const fs::path& f) {
             // Of these five image files two are taken, .EXR and .eXr. The minus sign sorts before
             // the digits, so r15as-15 comes ahead of r15as15 in the expected names.
             writeXemAppFolder(f, {});
             writeCameraImage(f / "r15as15.EXR", "r15as15");
             writeCameraImage(f / "r15as-15.eXr", "r15as-15");
             writeCameraImage(f / "r15as45.exr2", "r15as45");
             writeCameraImage(f / "r15as80.ex", "r15as80");
             writeCameraImage(f / "r15d.exr.bak", "r15d");
             std::ofstream(f / "notes.txt") << "ignored";
         },
         {"r15as-15", "r15as15"}, L"ZR-K12"},
        {"none at all: the spectral measurement alone", [](const fs::path& f) { writeXemAppFolder(f, {}); }, {},
         L"ZR-K12"},
        {"images_0 a file: none", [](const fs::path& f) {
             // A plain file in the place of the folder counts as no images and is not an error.
             writeXemAppFolder(f, {});
             std::ofstream(f / "images_0") << "x";
         },
         {}, L"ZR-K12"},
        {"400 x 320: the Nebulosk's",
         [](const fs::path& f) {
             writeXemAppFolder(f, {});
             for (const char* name : {"r15as-45", "r15as80"}) writeCameraImage(f / (std::string(name) + ".exr"), name, 400, 320);
         },
         {"r15as-45", "r15as80"}, L"Nebulosk"},
        {"470 x 365: a Jadusco",
         [](const fs::path& f) {
             // This size is not a model's single size but lies in the accepted range, and the
             // images of the subfolder decide the model just as those of the folder do.
             writeXemAppFolder(f, {});
             writeCameraImage(f / "images_0" / "r15as15.exr", "r15as15", 470, 365);
         },
         {"r15as15"}, L"Jadusco"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ov::test::TempFolder folder;
        c.write(folder / "Panel");
        const MeasurementPtr read = readXemAppMeasurement(wide(folder / "Panel"));
        // An ASSERT, because the names below are read by index and a shorter measurement would be
        // read past its end.
        ASSERT_EQ(read->getNumSamples(), c.images.size() + 12);
        EXPECT_EQ(geometryNames(*read, 0, c.images.size()), widened(c.images));
        EXPECT_EQ(read->getInstrument().getModel(), c.model);
        EXPECT_EQ(read->getName(), L"Panel");
    }
}

// Each folder has one defect. It is followed through three levels: the reader throws with an exact
// text, the measurement source becomes null, and the front end gives an empty list, a count of
// zero and its own error line.
TEST(XemAppFolder, FailuresGiveNoSourceAndTheFrontEndsError) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> write;
        std::string error;
    };
    const Case cases[] = {
        {"an unreadable first image",
         [](const fs::path& f) {
             // The broken file sorts before r15as45.exr and is therefore the first image, whose
             // size picks the model. An image that cannot be read counts as 0 x 0.
             writeXemAppFolder(f, {"r15as45"});
             std::ofstream(f / "r15as15.exr") << "not an image";
         },
         "Unsupported image resolution: 0 x 0"},
        {"a first image of no model's size",
         [](const fs::path& f) {
             writeXemAppFolder(f, {});
             writeCameraImage(f / "r15as15.exr", "r15as15", 100, 80);
         },
         "Unsupported image resolution: 100 x 80"},
        {"a second image of another size",
         [](const fs::path& f) {
             // The first image, r15as-15, sets 480 x 360 for the folder. The message names the
             // size of the offending image first and the expected one second.
             writeXemAppFolder(f, {"r15as-15"});
             writeCameraImage(f / "r15as15.exr", "r15as15", 400, 320);
         },
         "Differently sized images found: (400 x 320) != (480 x 360)"},
        {"a second image of four channels",
         [](const fs::path& f) {
             // The channel count is compared together with the size but is not part of the
             // message, which therefore shows the same size twice.
             writeXemAppFolder(f, {"r15as-15"});
             writeCameraImage(f / "r15as15.exr", "r15as15", 480, 360, 4);
         },
         "Differently sized images found: (480 x 360) != (480 x 360)"},
        {"a geometry the model lacks, named in UTF-8",
         [](const fs::path& f) {
             // The accented name sorts after r15as15, so the model is already chosen when the name
             // is looked up. The two bytes must come back unchanged in the message after the way
             // through wide characters.
             writeXemAppFolder(f, {"r15as15"});
             writeCameraImage(f / "r15\xc3\xa9.exr", "r15as15");
         },
         "Unknown image geometry name: r15\xc3\xa9"},
        {"the ZRK12's diffuse image beside Nebulosk images",
         [](const fs::path& f) {
             // Both images have the same size, so the size check passes and it is the geometry
             // name that the chosen model does not know.
             writeXemAppFolder(f, {});
             writeCameraImage(f / "r15as15.exr", "r15as15", 400, 320);
             writeCameraImage(f / "r15d.exr", "r15d", 400, 320);
         },
         "Unknown image geometry name: r15d"},
        {"no spectra.csv",
         [](const fs::path& f) {
             // The image is in order here; the failure comes from the spectral part, without which
             // there is no measurement.
             writeXemAppFolder(f, {"r15as15"});
             fs::remove(f / "spectra.csv");
         },
         "Cannot read Xembrat data header line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ov::test::TempFolder folder;
        c.write(folder / "Panel");
        // Calls the reader directly, because the levels above it turn the exception into a null
        // source and the detailed text could not be compared there.
        EXPECT_EQ(errorOf([&] { readXemAppMeasurement(wide(folder / "Panel")); }), c.error);
        OpenXemApp importer;
        EXPECT_EQ(importer.createMeasurementSource(wide(folder / "Panel")), nullptr);
        const Listed listed = listSources(importer, folder / "Panel");
        EXPECT_TRUE(listed.sources.empty());
        EXPECT_EQ(listed.count, 0u);
        EXPECT_TRUE(listed.cannotRead) << listed.log;
    }
}

// The file's bytes with the data window's four numbers replaced.
void declareDataWindow(const fs::path& file, std::int32_t maxX, std::int32_t maxY) {
    std::string bytes;
    {
        // The inner block closes the input stream before the same file is opened again and
        // truncated for writing.
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The length is given because the key contains zero bytes, at which a plain literal would end:
    // 10 letters and a zero, then 5 and a zero, make 17.
    const std::string key("dataWindow\0box2i\0", 17);
    const std::size_t at = bytes.find(key);
    ASSERT_NE(at, std::string::npos);
    const std::int32_t box[4] = {0, 0, maxX, maxY};
    // Skips the four bytes in which an OpenEXR attribute states its size and overwrites the 16
    // bytes of the box. The file keeps its length, so everything after the header stays where it
    // was. The numbers are copied in the machine's byte order, which suits the format on
    // little-endian machines.
    std::memcpy(bytes.data() + at + key.size() + 4, box, sizeof box);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// The folders hold damaged images, false sizes, odd names and links that lead nowhere. The import
// must end with the ordinary error line rather than a crash, and the folder must look the same
// afterwards.
TEST(XemAppFolder, HostileFoldersGiveNoSourceAndWriteNothing) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> write;
    };
    const Case cases[] = {
        {"a truncated image",
         [](const fs::path& f) {
             writeXemAppFolder(f, {"r15as15"});
             fs::resize_file(f / "r15as15.exr", fs::file_size(f / "r15as15.exr") / 2);
         }},
        {"an image whose pixel data is overwritten",
         [](const fs::path& f) {
             writeXemAppFolder(f, {"r15as15"});
             // Opened for reading and writing together, so that the file is not truncated and only
             // the bytes from 400 to 2399 change.
             std::fstream file(f / "r15as15.exr", std::ios::in | std::ios::out | std::ios::binary);
             file.seekp(400);
             file << std::string(2000, '\xff');
         }},
        {"an image declaring 100000 x 100000 pixels",
         [](const fs::path& f) {
             writeXemAppFolder(f, {"r15as15"});
             // The window is inclusive, so a last pixel of 99999 declares 100000 in each direction
             // while the file holds data for 480 x 360.
             declareDataWindow(f / "r15as15.exr", 99999, 99999);
         }},
        // OpenEXR itself takes these two; their pixels would be allocated before they are found missing.
        {"an image declaring 30000 x 360 pixels",
         [](const fs::path& f) {
             writeXemAppFolder(f, {"r15as15"});
             declareDataWindow(f / "r15as15.exr", 29999, 359);
         }},
        {"an image declaring 1000000 x 16 pixels",
         [](const fs::path& f) {
             writeXemAppFolder(f, {"r15as15"});
             declareDataWindow(f / "r15as15.exr", 999999, 15);
         }},
        {"a name of invalid UTF-8",
         [](const fs::path& f) {
             // The byte 0xff occurs nowhere in valid UTF-8, so the file name cannot be converted
             // cleanly. In the literal the dot ends the hex escape, as it is no hex digit.
             writeXemAppFolder(f, {});
             writeCameraImage(f / "r15as15\xff.exr", "r15as15");
         }},
        {"a name of control characters",
         [](const fs::path& f) {
             writeXemAppFolder(f, {});
             writeCameraImage(f / "r15\x01\n\x7f.exr", "r15as15");
         }},
        {"spectra.csv a folder",
         [](const fs::path& f) {
             // The name exists but is a folder, so a check for existence alone would let it pass.
             writeXemAppFolder(f, {"r15as15"});
             fs::remove(f / "spectra.csv");
             fs::create_directories(f / "spectra.csv");
         }},
        {"images_0 a link to itself",
         [](const fs::path& f) {
             // The target is relative to the folder of the link, so it resolves to itself and
             // following it ends in an error of the file system.
             writeXemAppFolder(f, {});
             fs::create_symlink("images_0", f / "images_0");
         }},
        {"an image in images_0 a link to itself",
         [](const fs::path& f) {
             // Here the subfolder can be listed, and the loop is met one step later, when the
             // image itself is opened.
             writeXemAppFolder(f, {});
             fs::create_directories(f / "images_0");
             fs::create_symlink("r15as15.exr", f / "images_0" / "r15as15.exr");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ov::test::TempFolder folder;
        c.write(folder / "Panel");
        // Taken over the whole temporary folder, so a file written beside Panel would be noticed
        // as well as one inside it.
        const auto before = listing(folder.path());
        XemAppDirectoryImporter importer;
        const Listed listed = listSources(importer, folder / "Panel");
        EXPECT_TRUE(listed.sources.empty());
        EXPECT_EQ(listed.count, 0u);
        EXPECT_TRUE(listed.cannotRead) << listed.log;
        EXPECT_EQ(listing(folder.path()), before);
    }
}

// One class gets a source of its own kind, and for the others the importer must choose as the
// spectro importer does. The expected result is asked of PlainSpectro, so no table of classes has
// to be kept here.
TEST(XemAppMaterialSources, DodAzuze2GivesTheXembratSourceOtherClassesTheSpectroOnes) {
    const ov::test::TempFolder folder;
    writeXemAppFolder(folder / "Panel", {"r15as15", "r15as45"});
    OpenXemApp importer;
    const auto source = importer.createMeasurementSource(wide(folder / "Panel"));
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->getMeasurementCount(), 1u);
    const auto first = source->getMeasurement(0);
    // The source holds one measurement and gives the same object for an index past its count.
    EXPECT_EQ(source->getMeasurement(7), first) << "the one measurement for every index";
    const MeasurementPtr measurement = std::dynamic_pointer_cast<m::Measurement>(first);
    ASSERT_NE(measurement, nullptr);

    PlainSpectro plain;
    for (int index = 0; index <= 9; ++index) {
        axf::RepresentationClass representationClass;
        representationClass.assign(static_cast<axf::ERepresentationClassBase::value_type>(index));  // 9: unset
        SCOPED_TRACE(index);
        const auto made = importer.createMaterialSource(representationClass, L"Panel", measurement);
        if (index == axf::ERepresentationClassBase::DodAzuze2) {
            const auto xembrat = std::dynamic_pointer_cast<XembratCPA2MaterialSource>(made);
            ASSERT_NE(xembrat, nullptr);
            EXPECT_EQ(xembrat->getName(), L"Panel");
            EXPECT_NE(xembrat->createImporter(nullptr), nullptr) << "owned by a shared pointer";
            continue;
        }
        // Made from the same class, name and measurement, so a difference can come only from the
        // importer's own choice.
        const auto expected = plain.createMaterialSource(representationClass, L"Panel", measurement);
        // Either both are null or neither is; the type comparison below dereferences both and
        // relies on it.
        ASSERT_EQ(made == nullptr, expected == nullptr);
        if (made) {
            // typeid of the dereferenced pointers compares the classes of the objects themselves,
            // not the declared base class.
            EXPECT_EQ(typeid(*made), typeid(*expected));
        }
    }

    // Through the front end: one measurement examined, the DodAzuze2 source among the sources.
    const Listed listed = listSources(importer, folder / "Panel");
    // The count gives the measurements examined, not the sources found, so it stays at 1 however
    // many sources the one measurement yields.
    EXPECT_EQ(listed.count, 1u);
    EXPECT_FALSE(listed.cannotRead);
    std::size_t xembratSources = 0;
    for (const auto& s : listed.sources) xembratSources += std::dynamic_pointer_cast<XembratCPA2MaterialSource>(s) ? 1 : 0;
    EXPECT_EQ(xembratSources, 1u);
}

// The whole way from a folder of images to a stored material: the front end lists the sources, the
// Xembrat one imports into a new file, and that file is opened again by a decoder and by h5py.
TEST(XemAppImport, AFolderIntoADodAzuze2MaterialWithFlakeTexturesReadBackWithH5py) {
    const ov::test::TempFolder folder;
    writeXemAppFolder(folder / "Panel", {"r15as-15", "r15as45"}, true, true);
    XemAppDirectoryImporter front;
    const Listed listed = listSources(front, folder / "Panel");
    std::shared_ptr<XembratCPA2MaterialSource> source;
    for (const auto& s : listed.sources)
        if (auto xembrat = std::dynamic_pointer_cast<XembratCPA2MaterialSource>(s)) source = xembrat;
    ASSERT_NE(source, nullptr) << listed.log;
    // Makes the flake textures small. The Python script looks for this 32 among the dimensions of
    // the stored patch, so the two numbers must agree.
    source->setValue("FlakeTextureSize", 32);
    const fs::path path = folder / "panel.axf";
    utils::test::LogCapture capture(L"");
    {
        // The file lives in a block of its own, so it is closed before the path is opened again
        // below.
        axf::AxFFile file(wide(path), true, false, false);
        ASSERT_TRUE(source->createImporter(nullptr)->importMaterial(file, true, true, nullptr, nullptr)) << capture.dump();
    }
    // Stands ahead of the h5py check, so the stored preview and the decoder are tested even where
    // that module is missing.
    expectStoredPreviewAndCpa2Decoder(path);
    if (!ov::test::systemPythonHas("h5py")) GTEST_SKIP() << "h5py is missing";
    // The flake data is viewed as 16-bit floats and must have three channels, finite values and
    // some variation, so a patch of one constant value would fail. The 12 in the last shape is the
    // number of spectral samples in the data file.
    ov::test::ChildProcess check("/usr/bin/python3", {"-c", R"(
import sys, h5py, numpy
f = h5py.File(sys.argv[1], "r")
text = lambda v: v.decode() if isinstance(v, bytes) else v
m = f["com.orvane.Materials/Panel"]
assert text(m["com.orvane.Representations/0/RepresentationClass"][()]) == "DodAzuze2"
flakes = m["com.orvane.Resources/DodAzuze2/Flakes"]
patch = flakes["Patch0/Data"][()].view(numpy.float16)
assert patch.shape[-1] == 3 and 32 in patch.shape, patch.shape
assert numpy.isfinite(patch).all() and patch.max() > patch.min(), (patch.min(), patch.max())
assert m["com.orvane.MetaData/com.orvane/ProcessingOptions/ProcessingFlakes"][()] == 1
assert m["ExampleReflectanceSpectra/Data"].shape == (12, 32), m["ExampleReflectanceSpectra/Data"].shape
)", path.string()});
    ASSERT_TRUE(check.started());
    EXPECT_EQ(check.waitForExit(std::chrono::seconds(60)), 0) << check.output();
}

}  // namespace
}  // namespace KORVELT::import
