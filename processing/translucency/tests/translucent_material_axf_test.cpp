// The translucent material as a clear coat over a volumetric base item: written into real AxF
// files and read back, and read from layered representations built in memory.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>

#include <Eigen/Core>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/nodes/texture_types.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/representation_item.h"
#include "axf/resource/resource.h"
#include "axf/resource/resource_item.h"
#include "libs/base/string_conversion.h"
#include "libs/base/tests/command_output.h"
#include "libs/base/tests/temp_folder.h"
#include "libs/color/spectrum.h"
#include "processing/brdf/coating_layer.h"
#include "processing/brdf/layered_representation.h"
#include "processing/translucency/translucent_material.h"

namespace KORVELT::translucency {
namespace {

using axf::resource::AxFRepresentationItem;
using axf::resource::AxFResourceItem;
using axf::resource::UniformColor;

// Turns a plain enum value into the SmartEnum wrapper within one expression, so settings and
// specifications can be filled in single assignments.
template <class E>
ov::SmartEnum<E> entry(typename E::value_type value) {
    ov::SmartEnum<E> e;
    e.assign(value);
    return e;
}

// Builds a 31-sample spectrum from 400 to 700, so samples lie 10 apart and sample k holds first +
// step * k. spectral(0.1f, 0.01f) climbs to 0.4 and spectral(2.0f, -0.02f) falls to 1.4 at k = 30.
// A step of 0 gives a flat spectrum.
UniformColor spectral(float first, float step) {
    const Eigen::VectorXf wavelengths = Eigen::VectorXf::LinSpaced(31, 400.0f, 700.0f);
    Eigen::VectorXf values(31);
    for (int k = 0; k < 31; ++k) values[k] = first + step * static_cast<float>(k);
    return UniformColor(ov::Spectrum(wavelengths, values));
}

// Reference material for the file and write tests. The IOR 1.5, g 0.3 and lobe value 0.25 appear
// again as literals in the assertions, so a change here has to be made there too.
TranslucentMaterial ggxMaterial() {
    TranslucentMaterial m;
    m.ior = 1.5;
    m.phaseG = 0.3;
    m.phaseFunction = "HenyeyGreenstein";
    m.sigmaA = spectral(0.1f, 0.01f);
    m.sigmaS = spectral(2.0f, -0.02f);
    m.coating.transmissionModel = entry<brdf::ETransmissionModelBase>(brdf::ETransmissionModelBase::GGX);
    m.coating.reflectionModel = entry<brdf::EBrdfModelTypeBase>(brdf::EBrdfModelTypeBase::GGX);
    m.coating.reflectionVariant = entry<brdf::EBrdfModelVariantBase>(brdf::EBrdfModelVariantBase::Ross2005);
    m.setUniformTransmissionLobe(0.25);
    return m;
}

// The fatal check on the channel count leaves only this helper, not the calling test, and keeps
// the loop from indexing past the end of b. Wavelengths must match exactly, values only to float
// rounding.
void expectSameColor(const UniformColor& a, const UniformColor& b) {
    ASSERT_EQ(a.getChannelCount(), b.getChannelCount());
    EXPECT_EQ(a.getWavelengths(), b.getWavelengths());
    for (Eigen::Index k = 0; k < a.getValue().size(); ++k) EXPECT_FLOAT_EQ(a.getValue()[k], b.getValue()[k]) << k;
}

// Uses a non-fatal check because gtest's ASSERT macros need a function returning void. A null
// resource yields NaN, which equals nothing, so the caller's comparison fails as well instead of
// dereferencing null.
float firstValue(const boost::shared_ptr<axf::resource::Resource>& r) {
    EXPECT_TRUE(r);
    return r ? readResourceValues(*r).at(0) : std::numeric_limits<float>::quiet_NaN();
}

// gtest constructs a new fixture for each test, so the tests share no folder object and can all
// use the same file name.
class TranslucentAxFFileTest : public ::testing::Test {
protected:
    ov::test::TempFolder folder;
    // Initialised from folder, so it must stay declared after it.
    std::filesystem::path path = folder / "translucent.axf";

    // Creates the material "m" on first use and needs a file opened for writing. The reading code
    // looks up the same name without creating it, so a material that was not written shows up as
    // null.
    axf::AxFMaterialNode* openMaterial(axf::AxFFile& file) {
        return file.getMaterialsNode(true)->getOrCreateChild<axf::AxFMaterialNode>("m", true);
    }
};

TEST_F(TranslucentAxFFileTest, SpectralGgxMaterialRoundTripsThroughAFile) {
    const TranslucentMaterial written = ggxMaterial();
    {
        // The inner block destroys the writing file object before the same path is opened for
        // reading, so the values below come from disk and not from a handle still in use.
        axf::AxFFile file(ov::from_utf8(path.string()), true, false, false);
        ASSERT_TRUE(file.isOpen());
        std::int32_t index = -1;
        EXPECT_TRUE(written.writeToAxF(openMaterial(file), index, 0, false));
    }
    axf::AxFFile file(ov::from_utf8(path.string()), false, true, false);
    ASSERT_TRUE(file.isOpen());
    axf::AxFMaterialNode* material = file.getMaterialsNode(false)->getChild<axf::AxFMaterialNode>("m");
    ASSERT_NE(material, nullptr);
    TranslucentMaterial read;
    read.readFromAxFMaterial(material, nullptr);
    // Compared as floats because a value that went through single precision no longer equals its
    // double: 0.3f and 0.3 differ.
    EXPECT_FLOAT_EQ(static_cast<float>(read.ior), 1.5f);
    EXPECT_FLOAT_EQ(static_cast<float>(read.phaseG), 0.3f);
    EXPECT_EQ(read.phaseFunction, "HenyeyGreenstein");
    expectSameColor(read.sigmaA, written.sigmaA);
    expectSameColor(read.sigmaS, written.sigmaS);
    EXPECT_TRUE(read.coating.transmissionModel == brdf::ETransmissionModelBase::GGX);
    EXPECT_TRUE(read.coating.reflectionModel == brdf::EBrdfModelTypeBase::GGX);
    EXPECT_FLOAT_EQ(firstValue(read.transmissionLobe), 0.25f);
    // ggxMaterial names no specular value, so only the presence of the lobe is checked.
    EXPECT_TRUE(read.specularLobe);
}

// Inspects the file with the HDF5 command line tools. A mistake made alike by the writer and the
// reader would cancel out in a round trip but shows here as a missing name.
TEST_F(TranslucentAxFFileTest, AnIndependentReaderSeesTheVolumeDatasetsAndVersion) {
    {
        axf::AxFFile file(ov::from_utf8(path.string()), true, false, false);
        std::int32_t index = -1;
        ggxMaterial().writeToAxF(openMaterial(file), index, 0, false);
    }
    // h5dump -A prints structure and attributes without the data, and h5ls -r lists all objects
    // recursively. Redirecting stderr puts the shell's complaint about a missing tool into the
    // same text, which the skip below depends on.
    const std::string command = "h5dump -A '" + path.string() + "' 2>&1; h5ls -r '" + path.string() + "' 2>&1";
    const std::string text = ov::test::commandOutput(command);
    if (text.find("not found") != std::string::npos) GTEST_SKIP() << "hdf5-tools missing";
    for (const char* name : {"SigmaA", "SigmaS", "PhaseFuncG", "axf.version.major"})
        EXPECT_NE(text.find(name), std::string::npos) << name << "\n" << text;
}

TEST_F(TranslucentAxFFileTest, TheLastSuitableRepresentationIsReadUnlessOneIsGiven) {
    TranslucentMaterial first = ggxMaterial();
    // With default coating settings and no transmission lobe, this material is stored as
    // Volumetric, while the second becomes TransmissiveLayered. The IOR of 1.25 against 1.5 then
    // tells which of the two was read.
    first.coating = CoatingSettings();
    first.transmissionLobe.reset();
    first.ior = 1.25;
    const TranslucentMaterial second = ggxMaterial();
    {
        axf::AxFFile file(ov::from_utf8(path.string()), true, false, false);
        axf::AxFMaterialNode* material = openMaterial(file);
        // Starting at -1 shows that the writer sets the index itself. Writing twice to one
        // material appends, giving 0 and then 1.
        std::int32_t a = -1, b = -1;
        first.writeToAxF(material, a, 0, false);
        second.writeToAxF(material, b, 0, false);
        ASSERT_EQ(a, 0);
        ASSERT_EQ(b, 1);
    }
    axf::AxFFile file(ov::from_utf8(path.string()), false, true, false);
    axf::AxFMaterialNode* material = file.getMaterialsNode(false)->getChild<axf::AxFMaterialNode>("m");
    ASSERT_NE(material, nullptr);
    auto* representations = material->getRepresentationsNode(false);
    const axf::RepresentationClass firstClass = representations->getRepresentationChild(0)->getRepresentationClass(false);
    const axf::RepresentationClass secondClass = representations->getRepresentationChild(1)->getRepresentationClass(false);
    EXPECT_TRUE(firstClass.isSet() && firstClass == axf::ERepresentationClassBase::Volumetric);
    EXPECT_TRUE(secondClass.isSet() && secondClass == axf::ERepresentationClassBase::TransmissiveLayered);
    // Both representations are readable, so getting 1.5 and a lobe proves that the later one was
    // chosen.
    TranslucentMaterial later;
    later.readFromAxFMaterial(material, nullptr);
    EXPECT_FLOAT_EQ(static_cast<float>(later.ior), 1.5f);
    EXPECT_TRUE(later.transmissionLobe);

    // A representation passed explicitly overrides that choice, and the material may then be null.
    TranslucentMaterial given;
    given.readFromAxFMaterial(nullptr, material->getRepresentationsNode(false)->getRepresentationChild(0));
    EXPECT_FLOAT_EQ(static_cast<float>(given.ior), 1.25f);
    EXPECT_FALSE(given.transmissionLobe);

    axf::AxFFile empty(ov::from_utf8((folder / "empty.axf").string()), true, false, false);
    // Caught by hand because EXPECT_THROW would check the type but not the message. Without the
    // ADD_FAILURE, a read that throws nothing would pass unnoticed.
    try {
        given.readFromAxFMaterial(openMaterial(empty), nullptr);
        ADD_FAILURE() << "a material without representations";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot find suitable representation");
    }
}

// A layered representation of a volumetric base with the given resources, under an optional coat.
struct Built {
    brdf::LayeredRepresentation layered;
    std::shared_ptr<AxFRepresentationItem> base;

    // Starts without a coat, a volume IOR or a phase function name, so each test adds just what it
    // examines. g is a parameter so that invalid values can be planted.
    explicit Built(float g = 0.3f) {
        base = std::make_shared<AxFRepresentationItem>(axf::AxFRepresentationKind::Volumetric);
        base->representationClass.assign(axf::ERepresentationClassBase::Volumetric);
        base->setResourceItem(axf::SigmaA, std::make_unique<AxFResourceItem>(spectral(1.0f, 0.0f).toResource(), 0));
        base->setResourceItem(axf::SigmaS, std::make_unique<AxFResourceItem>(spectral(2.0f, 0.0f).toResource(), 0));
        base->setResourceItem(axf::PhaseFuncG, std::make_unique<AxFResourceItem>(
                                                   axf::resource::makeUniformResource(g), 0));
        // layered and base point to the same item, so a volume IOR set later through base is also
        // seen by a reader of layered.
        layered.baseLayer = base;
    }
    void volumeIOR(float value) {
        base->setResourceItem(axf::VolumeIOR,
                              std::make_unique<AxFResourceItem>(axf::resource::makeUniformResource(value), 0));
    }
    // Adds a coat that always reflects with GGX; ggx selects only the transmission model, GGX or
    // RefractiveDirac.
    void coat(float ior, bool ggx) {
        auto layer = brdf::makeCoatingLayer();
        brdf::CoatingLayer::Specification s{};
        s.transmissionModel = entry<brdf::ETransmissionModelBase>(ggx ? brdf::ETransmissionModelBase::GGX
                                                                     : brdf::ETransmissionModelBase::RefractiveDirac);
        s.reflectionModel = entry<brdf::EBrdfModelTypeBase>(brdf::EBrdfModelTypeBase::GGX);
        s.fresnelVariant = entry<brdf::EFresnelVariantBase>(brdf::EFresnelVariantBase::SimpleFresnel);
        axf::ResourceType iorType;
        iorType.assign(axf::EResourceTypeBase::IOR);
        // Only the IOR resource is supplied, the other arguments stay empty. If setup fails, the
        // assertion returns from this method before the layer is added.
        ASSERT_TRUE(layer->setup(s, {}, axf::resource::makeUniformResource(ior, iorType), {}, {}, {}, {}, {}));
        layered.layers.push_back(layer);
    }
};

TEST(TranslucentAxFReadTest, IorComesFromTheCoatOrTheVolumeAndMustAgree) {
    {
        Built b;
        TranslucentMaterial m;
        // Neither 7.0 nor Lafortune1994 is a value the reader would produce here. The IOR must be
        // overwritten by the fallback 1.0, whereas the coating must survive because there is no
        // coat to read it from.
        m.ior = 7.0;
        m.coating.reflectionVariant = entry<brdf::EBrdfModelVariantBase>(brdf::EBrdfModelVariantBase::Lafortune1994);
        m.readFromAxFRepresentation(b.layered);
        EXPECT_EQ(m.ior, 1.0) << "no coat, no volume IOR";
        EXPECT_TRUE(m.coating.reflectionVariant == brdf::EBrdfModelVariantBase::Lafortune1994) << "coating untouched";
        EXPECT_EQ(m.phaseFunction, "") << "no PhaseFunction parameter";
        EXPECT_FLOAT_EQ(m.sigmaS.getValue()[0], 2.0f);
    }
    {
        Built b;
        b.volumeIOR(1.33f);
        TranslucentMaterial m;
        m.readFromAxFRepresentation(b.layered);
        EXPECT_FLOAT_EQ(static_cast<float>(m.ior), 1.33f);
    }
    struct Case {
        float coat, volume;
        bool agree;
    };
    // The pair brackets the tolerance: a difference of 4e-5 is accepted and 1e-4 is refused. Both
    // are far above the float spacing near 1.5, about 1.2e-7, so rounding does not blur them.
    for (const Case c : {Case{1.5f, 1.5f + 4e-5f, true}, Case{1.5f, 1.5f + 1e-4f, false}}) {
        Built b;
        b.coat(c.coat, false);
        b.volumeIOR(c.volume);
        TranslucentMaterial m;
        if (c.agree) {
            m.readFromAxFRepresentation(b.layered);
            // A difference of 4e-5 is also far more than EXPECT_FLOAT_EQ allows, so this shows
            // that the coat's IOR is taken, not the volume's.
            EXPECT_FLOAT_EQ(static_cast<float>(m.ior), c.coat);
            EXPECT_FALSE(m.transmissionLobe) << "a non-GGX transmission has no lobes";
            EXPECT_FALSE(m.specularLobe);
        } else {
            try {
                m.readFromAxFRepresentation(b.layered);
                ADD_FAILURE() << "accepted " << c.volume;
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Clear coat IOR and volume IOR must be identical!");
            }
        }
    }
}

TEST(TranslucentAxFReadTest, UnphysicalValuesFromAFileAreRefused) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float g, volume, coat;  // coat 0: none
        const char* message;
    };
    // Each row has one bad value. The g rows cover NaN and both sides of the range -1 to 1; the
    // IOR rows cover NaN, negative and zero. The last row expects the invalid index message, not
    // the one about differing IORs.
    const Case cases[] = {
        {nan, 1.5f, 0.0f, "Cannot read g parameter from volume node"},
        {1.5f, 1.5f, 0.0f, "Cannot read g parameter from volume node"},
        {-1.01f, 1.5f, 0.0f, "Cannot read g parameter from volume node"},
        {0.3f, nan, 0.0f, "Invalid index of refraction"},
        {0.3f, -1.0f, 0.0f, "Invalid index of refraction"},
        {0.3f, 0.0f, 0.0f, "Invalid index of refraction"},
        {0.3f, 1.5f, nan, "Invalid index of refraction"},
    };
    for (const Case& c : cases) {
        Built b(c.g);
        b.volumeIOR(c.volume);
        // NaN compares unequal to 0, so the NaN row does get its coat.
        if (c.coat != 0.0f) b.coat(c.coat, true);
        TranslucentMaterial m;
        try {
            m.readFromAxFRepresentation(b.layered);
            ADD_FAILURE() << "accepted g " << c.g << " volume " << c.volume << " coat " << c.coat;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    Built missing;
    // Clears only the pointer in layered, which is the one the reader receives; missing.base still
    // holds the item.
    missing.layered.baseLayer.reset();
    TranslucentMaterial m;
    EXPECT_THROW(m.readFromAxFRepresentation(missing.layered), std::runtime_error);
    EXPECT_THROW(m.readFromAxFMaterial(nullptr, nullptr), std::runtime_error);
}

TEST(TranslucentAxFWriteTest, SharedLobesCopiesAndTheStorageForm) {
    TranslucentMaterial m = ggxMaterial();
    // Both lobes now point to one resource, so pointer identity can show whether sharing survives
    // the conversion or a copy is made.
    m.specularLobe = m.transmissionLobe;
    const auto shared = m.toLayeredRepresentation(false);
    const auto coat = shared->getCoatingLayer();
    ASSERT_TRUE(coat);
    const auto copied = m.toLayeredRepresentation(true)->getCoatingLayer();
    ASSERT_TRUE(copied);
    const auto item = m.toRepresentationItem(false);
    ASSERT_TRUE(item);
    const AxFResourceItem* transmission = item->findResourceItem(axf::TransmissionLobes, true);
    const AxFResourceItem* specular = item->findResourceItem(axf::SpecularLobes, true);
    ASSERT_NE(transmission, nullptr);
    ASSERT_NE(specular, nullptr);
    EXPECT_EQ(transmission->getResource(), specular->getResource()) << "one lobe resource serves both";
    EXPECT_NE(copied->getItem()->findResourceItem(axf::TransmissionLobes, true)->getResource(), m.transmissionLobe)
        << "copyTextures shares nothing";

    const auto& base = shared->getBaseLayer();
    ASSERT_TRUE(base);
    // The storage form depends on the class of the base. Form 0 goes with a VolumeIOR in the base
    // item and a version no lower than the one for feature 19.
    const int form = coat->getStorageForm(base->representationClass);
    EXPECT_EQ(base->hasResourceItem(axf::VolumeIOR), form == 0);
    if (form == 0) {
        EXPECT_FALSE(axf::AxFVersion::less(base->version, axf::AxFVersion::forFeature(19)));
    }

    // Pins the GGX coat to form 0, so the version check above cannot be skipped silently.
    EXPECT_EQ(form, 0);
    // The counterpart without GGX settings or lobes: it takes form 1, leaves VolumeIOR out of the
    // base and keeps the version at exactly that of feature 9.
    TranslucentMaterial dirac = ggxMaterial();
    dirac.coating = CoatingSettings();
    dirac.transmissionLobe.reset();
    dirac.specularLobe.reset();
    const auto diracBase = dirac.toLayeredRepresentation(false);
    const int diracForm = diracBase->getCoatingLayer()->getStorageForm(diracBase->getBaseLayer()->representationClass);
    EXPECT_EQ(diracForm, 1);
    ASSERT_TRUE(dirac.toRepresentationItem(false));
    EXPECT_FALSE(diracBase->getBaseLayer()->hasResourceItem(axf::VolumeIOR));
    EXPECT_TRUE(diracBase->getBaseLayer()->version == axf::AxFVersion::forFeature(9));
}

}  // namespace
}  // namespace KORVELT::translucency
