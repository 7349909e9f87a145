// Reading a BRDF model description from representation items: defaults, every parameter, the
// refused Gaussian tables, missing and duplicated items, layers and wrong value types.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <boost/variant/get.hpp>

#include "axf/logger.h"
#include "axf/resource/representation_item.h"
#include "processing/brdf/brdf_model_info.h"
#include "processing/brdf/read_specular_model.h"
#include "processing/utils/logging.h"
#include "processing/utils/tests/log_capture.h"

namespace KORVELT::brdf {
namespace {

using axf::resource::AxFRepresentationItem;
using Kind = axf::AxFRepresentationKind;

// The parent takes ownership of the new item. The returned pointer only observes it and is valid
// as long as the parent lives.
AxFRepresentationItem* add(AxFRepresentationItem& parent, std::int32_t kind) {
    return parent.addChild(std::make_unique<AxFRepresentationItem>(kind));
}

// An SVBRDF representation with a diffuse and a specular model.
struct Svbrdf {
    // The root must stay the first member. Members are initialised in declaration order, and the
    // two pointers below are made by adding children to it.
    AxFRepresentationItem root{Kind::Svbrdf};
    AxFRepresentationItem* diffuse = add(root, Kind::DiffuseModel);
    AxFRepresentationItem* specular = add(root, Kind::SpecularModel);
};

// Captures two logs, because the messages come from two places: the reader reports a missing model
// to the global log, while the search for items in the tree reports duplicates to the AxF log.
class ReadSpecularModel : public ::testing::Test {
protected:
    // The comma expressions fetch each logger once before its capture is constructed; the result
    // itself is dropped and just the name is passed on.
    ReadSpecularModel()
        : global(((void)utils::globalLogger(), L"")), axfLog(((void)axf::getLogger(), L"AxF")) {}
    utils::test::LogCapture global;
    utils::test::LogCapture axfLog;
};

TEST_F(ReadSpecularModel, AnItemWithoutParametersGivesTheDefaults) {
    Svbrdf s;
    // Any item of the representation finds the same layer.
    for (const axf::resource::AxFItem* item : {static_cast<const axf::resource::AxFItem*>(&s.root),
                                               static_cast<const axf::resource::AxFItem*>(s.specular),
                                               static_cast<const axf::resource::AxFItem*>(s.diffuse)}) {
        // A new record for each item, so nothing read through one starting item can hide a field
        // that another leaves out.
        BrdfModelInfo info;
        ASSERT_TRUE(readSpecularModel(info, item));
        // The enum fields tell "not set" apart from "set to an unknown name"; an absent parameter
        // must give the first.
        EXPECT_FALSE(info.model.isSet());
        EXPECT_FALSE(info.variant.isSet());
        EXPECT_FALSE(info.normalized);
        EXPECT_FALSE(info.anisotropic);
        EXPECT_FALSE(info.hasFresnel);
        EXPECT_FALSE(info.hasSheen);
        EXPECT_FALSE(info.energyCompensation);
        EXPECT_FALSE(info.approximatedModel.isSet());
        EXPECT_EQ(info.numLobes, 1);
        EXPECT_EQ(info.numGaussLobes, 0u);
        EXPECT_EQ(info.numGaussParams, 0u);
        EXPECT_TRUE(info.gaussThetaAngles.empty());
        EXPECT_TRUE(info.integralThetaAngles.empty());
    }
    // Absent parameters are ordinary input: they are replaced by defaults without any message.
    EXPECT_TRUE(global.lines().empty()) << global.dump();
}

TEST_F(ReadSpecularModel, EveryParameter) {
    Svbrdf s;
    AxFRepresentationItem& sp = *s.specular;
    // The type is spelled out because a plain literal would be deduced as a character pointer. The
    // reader expects a std::wstring and throws on another stored type, as the last test shows.
    sp.setParameter<std::wstring>("Model", L"GGX");
    sp.setParameter<std::wstring>("Variant", L"Ross2005");
    sp.setParameter("Normalized", true);
    sp.setParameter("Anisotropic", true);
    sp.setParameter<std::wstring>("AnisotropyVariant", L"Covariance");
    sp.setParameter("Fresnel", true);
    sp.setParameter<std::wstring>("FresnelVariant", L"Schlick1994");
    sp.setParameter<std::int32_t>("NumLobes", 3);
    sp.setParameter<std::wstring>("OriginalModel", L"GGX");
    // Stored as a signed 32-bit integer, though the record holds the Gaussian counts as unsigned
    // values.
    sp.setParameter<std::int32_t>("NumGaussLobes", 2);
    sp.setParameter<std::int32_t>("NumGaussParams", 4);
    sp.setParameter("GaussThetaAngles", std::vector<float>{0.1f, 0.5f});
    sp.setParameter("IntegralThetaAngles", std::vector<float>{0.25f});
    // One phi angle is the count the reader accepts for a Gaussian table. The angle is not
    // compared below.
    sp.setParameter("GaussPhiAngles", std::vector<float>{0.0f});
    // Energy compensation and sheen are items of their own beside the specular model, not
    // parameters of it. The reader must therefore look through the whole layer, starting here from
    // its root.
    add(s.root, Kind::SpecularEnergyCompensationModel)->setParameter<std::wstring>("Variant", L"KullaConty2017");
    add(s.root, Kind::DiffuseEnergyCompensationModel)->setParameter<std::wstring>("Variant", L"Dassault2019");
    AxFRepresentationItem* sheen = add(s.root, Kind::SheenModel);
    sheen->setParameter<std::wstring>("Model", L"Charlie");
    sheen->setParameter<std::wstring>("Variant", L"Estevez2017");

    BrdfModelInfo info;
    ASSERT_TRUE(readSpecularModel(info, &s.root));
    EXPECT_EQ(info.model, EBrdfModelTypeBase::GGX);
    // The number is checked as well as the name, since the unknown name further down is expected
    // to get the next one, 7.
    EXPECT_EQ(info.model.value(), 6);
    EXPECT_EQ(info.variant, EBrdfModelVariantBase::Ross2005);
    EXPECT_TRUE(info.normalized);
    EXPECT_TRUE(info.anisotropic);
    EXPECT_EQ(info.anisotropyVariant, EAnisotropyVariantBase::Covariance);
    EXPECT_TRUE(info.hasFresnel);
    EXPECT_EQ(info.fresnelVariant, EFresnelVariantBase::Schlick1994);
    EXPECT_EQ(info.numLobes, 3);
    EXPECT_EQ(info.approximatedModel, EBrdfModelTypeBase::GGX);
    EXPECT_EQ(info.numGaussLobes, 2u);
    EXPECT_EQ(info.numGaussParams, 4u);
    EXPECT_EQ(info.gaussThetaAngles, (std::vector<float>{0.1f, 0.5f}));
    EXPECT_EQ(info.integralThetaAngles, (std::vector<float>{0.25f}));
    EXPECT_TRUE(info.energyCompensation);
    EXPECT_EQ(info.specularCompensationVariant, EEnergyCompensationVariantBase::KullaConty2017);
    EXPECT_EQ(info.diffuseCompensationVariant, EEnergyCompensationVariantBase::Dassault2019);
    EXPECT_TRUE(info.hasSheen);
    EXPECT_EQ(info.sheenModel, ESheenModelBase::Charlie);
    EXPECT_EQ(info.sheenVariant, ESheenVariantBase::Estevez2017);

    // A name that is no model becomes an entry of its own, past the known ones; an empty one
    // stays unset.
    sp.setParameter<std::wstring>("OriginalModel", L"NoSuchModel");
    sp.setParameter<std::wstring>("Model", L"");
    // The same record is read into again. Its model was GGX, so the empty name must actively reset
    // the field instead of leaving the old value in place.
    ASSERT_TRUE(readSpecularModel(info, &s.root));
    EXPECT_TRUE(info.approximatedModel.isSetButUnknown());
    // This is the number right after GGX's 6; a further known model added to the enum would move
    // it.
    EXPECT_EQ(info.approximatedModel.value(), 7);
    EXPECT_FALSE(info.model.isSet());
}

// Exactly one phi angle is accepted. None and two are both refused, each with a warning that names
// the count.
TEST_F(ReadSpecularModel, GaussianTablesOverSeveralPhiAnglesAreRefused) {
    struct Case {
        std::vector<float> phiAngles;
        bool accepted;
    };
    const Case cases[] = {{{}, false}, {{0.3f}, true}, {{0.1f, 0.2f}, false}};
    for (const Case& c : cases) {
        // The count in the text keeps the iterations apart. The capture collects lines over the
        // whole loop, so without it the warning from the first case would also be found when the
        // accepted case is checked.
        const std::wstring warning =
            L"Unsupported Gaussian model with " + std::to_wstring(c.phiAngles.size()) + L" phi angles encountered.";
        Svbrdf s;
        s.specular->setParameter<std::wstring>("Model", L"Gaussian");
        s.specular->setParameter("GaussPhiAngles", c.phiAngles);
        // The sheen item is there as a marker: whether hasSheen gets set shows if the reader came
        // past the table check.
        add(s.root, Kind::SheenModel);
        BrdfModelInfo info;
        // A value that no case stores. It stays 5 if the reader returns early and becomes the
        // default 1 if it goes on.
        info.numLobes = 5;
        EXPECT_EQ(readSpecularModel(info, &s.root), c.accepted) << c.phiAngles.size();
        EXPECT_EQ(global.has(L"warning", warning), !c.accepted) << global.dump();
        // The model name is read before the table is checked, so it is set even when the call
        // returns false.
        EXPECT_EQ(info.model, EBrdfModelTypeBase::Gaussian);
        // A refused table returns before the lobe count, the compensation and the sheen.
        EXPECT_EQ(info.numLobes, c.accepted ? 1 : 5);
        EXPECT_EQ(info.hasSheen, c.accepted);
    }
}

TEST_F(ReadSpecularModel, MissingOrDuplicatedSpecularItem) {
    // Only a sheen model: its fields are read, the reader still fails.
    AxFRepresentationItem root{Kind::Svbrdf};
    add(root, Kind::SheenModel)->setParameter<std::wstring>("Model", L"Charlie");
    BrdfModelInfo info;
    // A false result does not mean an untouched record: the sheen fields checked next have been
    // filled, so callers must go by the return value.
    EXPECT_FALSE(readSpecularModel(info, &root));
    EXPECT_TRUE(info.hasSheen);
    EXPECT_EQ(info.sheenModel, ESheenModelBase::Charlie);
    EXPECT_FALSE(info.sheenVariant.isSet());
    EXPECT_TRUE(global.has(L"error", L"Missing specular model item")) << global.dump();

    // Two specular models count as none.
    Svbrdf s;
    // Svbrdf already has one specular model; this adds the second. The reader does not choose
    // between them but fails as if there were none.
    add(s.root, Kind::SpecularModel);
    EXPECT_FALSE(readSpecularModel(info, &s.root));
    // The duplicate shows in the AxF log, and the reader's own error about the missing model is
    // logged in addition to it.
    EXPECT_EQ(axfLog.count(L"Found multiple nodes unexpectedly"), 1) << axfLog.dump();

    // A null item is an ordinary failure with a logged error, not a crash.
    EXPECT_FALSE(readSpecularModel(info, nullptr));
    // The first read left this true. It must have been reset since, so a reused record does not
    // keep the sheen of an earlier material.
    EXPECT_FALSE(info.hasSheen);
    // One error for each failed read: the sheen-only tree, the duplicated model and the null item.
    EXPECT_EQ(global.count(L"Missing specular model item"), 3);
}

// The tree is root, layering operator, then two SVBRDF layers with a model each. An item inside a
// layer must find that layer's model and not the first one in the tree.
TEST_F(ReadSpecularModel, ItemsReadTheirOwnLayer) {
    AxFRepresentationItem root{Kind::Layered};
    AxFRepresentationItem* layering = add(root, Kind::LayeringOperator);
    // The order of these two calls matters: the root resolves to the layer added last, so swapping
    // them would change the expected model of the last case.
    AxFRepresentationItem* upper = add(*layering, Kind::Svbrdf);
    AxFRepresentationItem* lower = add(*layering, Kind::Svbrdf);
    AxFRepresentationItem* upperSpecular = add(*upper, Kind::SpecularModel);
    upperSpecular->setParameter<std::wstring>("Model", L"Ward");
    add(*lower, Kind::SpecularModel)->setParameter<std::wstring>("Model", L"CookTorrance");
    struct Case {
        const char* name;
        const axf::resource::AxFItem* item;
        EBrdfModelTypeBase::value_type expected;
    };
    const Case cases[] = {
        {"the upper layer's model", upperSpecular, EBrdfModelTypeBase::Ward},
        {"the upper layer", upper, EBrdfModelTypeBase::Ward},
        {"the lower layer", lower, EBrdfModelTypeBase::CookTorrance},
        {"the root, for the last layer", &root, EBrdfModelTypeBase::CookTorrance},
    };
    for (const Case& c : cases) {
        BrdfModelInfo info;
        EXPECT_TRUE(readSpecularModel(info, c.item)) << c.name;
        EXPECT_EQ(info.model, c.expected) << c.name;
    }
}

// A parameter that is present with the wrong type is an error, unlike an absent one, which gets
// its default. The exception leaves the reader unhandled.
TEST_F(ReadSpecularModel, AParameterOfAnotherTypeThrows) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, as the lambdas in the table capture nothing.
        void (*set)(AxFRepresentationItem&);
    };
    // Near misses are refused too: 6 is GGX's own number but a model must be given by name, and
    // 2.0f is not converted to a lobe count of 2.
    const Case cases[] = {
        {"OriginalModel as int", [](AxFRepresentationItem& i) { i.setParameter<std::int32_t>("OriginalModel", 6); }},
        {"Fresnel as text", [](AxFRepresentationItem& i) { i.setParameter<std::wstring>("Fresnel", L"yes"); }},
        {"NumLobes as float", [](AxFRepresentationItem& i) { i.setParameter("NumLobes", 2.0f); }},
        {"GaussThetaAngles as ints",
         [](AxFRepresentationItem& i) { i.setParameter("GaussThetaAngles", std::vector<std::int32_t>{1}); }},
    };
    for (const Case& c : cases) {
        // A new tree for each case, so one wrong parameter cannot cause the exception expected
        // from the next.
        Svbrdf s;
        c.set(*s.specular);
        BrdfModelInfo info;
        EXPECT_THROW(readSpecularModel(info, &s.root), boost::bad_get) << c.name;
    }
}

}  // namespace
}  // namespace KORVELT::brdf
