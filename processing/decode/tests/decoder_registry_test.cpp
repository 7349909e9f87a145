// The registries and factories: the real registry's rows, the key of a class, the duplicate
// rule, and the factories' choices and refusals with counting test creators.
#include "processing/decode/decoder_registry.h"
#include "processing/decode/svbrdf_textures.h"
#include "processing/decode/svbsdf_textures.h"
#include "processing/decode/volumetric_textures.h"
#include "processing/decode/texture_decoder.h"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/representation_item.h"
#include "libs/base/string_conversion.h"
#include "libs/base/tests/temp_folder.h"
#include "processing/decode/decoder_base.h"
#include "processing/decode/btf_cpu.h"
#include "processing/decode/btf_textures.h"
#include "processing/decode/carpaint_cpu.h"
#include "processing/decode/cpa2_cpu.h"
#include "processing/decode/cpa2_textures.h"
#include "processing/decode/carpaint_textures.h"
#include "processing/decode/layered_cpu.h"
#include "processing/decode/svbrdf_cpu.h"
#include "processing/decode/tests/decode_test_support.h"

namespace KORVELT::decode {
namespace {

using axf::ERepresentationClassBase;
using axf::resource::AxFRepresentationItem;

// What the counting creators saw; reset by each test.
struct Counts {
    int created = 0;
    int destroyed = 0;
    int nodeLoads = 0;
    int itemLoads = 0;
    // -1 differs from the platform 1 that the tests pass, so a load that never ran cannot look
    // like one that received it.
    int platform = -1;
    // 0 load succeeds, 1 load fails, 2 load throws.
    int loadOutcome = 0;
};
// Global because the creators are plain function pointers and cannot carry a reference to a test's
// own state. It therefore outlives each test and has to be reset.
Counts counts;

// Runs inside a load, when the decoder already exists. Both ways of failing, the false result and
// the exception, thus leave the factory with a live object that it has to destroy.
bool outcome() {
    if (counts.loadOutcome == 2) throw std::runtime_error("load threw");
    return counts.loadOutcome == 0;
}

class CountingDecoder : public CPUDecoder {
public:
    // Constructor and destructor count separately, so created minus destroyed is the number of
    // decoders still alive. The tests use this to see whether a failing factory leaks.
    CountingDecoder() { ++counts.created; }
    ~CountingDecoder() override { ++counts.destroyed; }
    void eval(float*, float*, const float*, const float*, const float*, void*) const override {}
    // Accepts whatever node it is asked about, so a refusal seen in the tests does not stem from
    // this answer.
    bool supportsRepresentation(axf::AxFRepresentationNode*) const override { return true; }
    bool loadFromNode(axf::AxFRepresentationNode*, const DecoderColorSpecPtr&, const axf::ImageOrigin&,
                      utils::ProgressListener*) override {
        // Counted before the outcome is decided, so a load that fails or throws is counted too.
        ++counts.nodeLoads;
        return outcome();
    }
    bool loadFromItem(const RepresentationItemPtr&, const DecoderColorSpecPtr&, const axf::ImageOrigin&,
                      utils::ProgressListener*) override {
        ++counts.itemLoads;
        return outcome();
    }
};

class CountingTextures : public TextureDecoder {
public:
    CountingTextures() { ++counts.created; }
    ~CountingTextures() override { ++counts.destroyed; }
    std::string getFragmentShaderSource() const override { return {}; }
    axf::RepresentationClass getRepresentationClass() const override { return {}; }
    bool loadFromItem(const RepresentationItemPtr&, const DecoderColorSpecPtr&, const axf::ImageOrigin&, int platform,
                      utils::ProgressListener*) override {
        ++counts.itemLoads;
        // Recorded so that a test can check that the factory passes its platform argument on to
        // the decoder unchanged.
        counts.platform = platform;
        return outcome();
    }
};

// The caller owns the returned object. Having a fixed address also lets a test check which creator
// a registry has kept.
CPUDecoderInterface* createCounting() { return new CountingDecoder; }
TextureDecoderInterface* createCountingTextures() { return new CountingTextures; }

// The fallback key of the matrix-factorised kinds, and one class key.
CPUDecoderRegistry testCPURegistry() {
    const std::array<RegistryRow<CPUDecoderRegistry::Creator>, 2> rows = {{
        {"com.orvane.Dpvf", &createCounting},
        {"SVBRDF", &createCounting},
    }};
    return {registerRows<CPUDecoderRegistry::Creator>(rows)};
}

TextureDecoderRegistry testTextureRegistry() {
    const std::array<RegistryRow<TextureDecoderRegistry::Creator>, 2> rows = {{
        {"com.orvane.Dpvf", &createCountingTextures},
        {"SVBRDF", &createCountingTextures},
    }};
    return {registerRows<TextureDecoderRegistry::Creator>(rows)};
}

axf::ImageOrigin topLeft() { return test::origin(test::kTopLeft); }

// An empty name gives a default-constructed class, the unset state, instead of one built from an
// empty string.
axf::RepresentationClass classOf(const std::wstring& name) {
    return name.empty() ? axf::RepresentationClass() : axf::RepresentationClass(name);
}

class DecoderRegistryTest : public ::testing::Test {
protected:
    // Without this reset the counts and the load outcome of one test would carry over into the
    // next.
    void SetUp() override { counts = Counts(); }
};

TEST_F(DecoderRegistryTest, RealRegistryRowsCreateTheirClasses) {
    struct Row {
        const char* key;
        const std::type_info& type;
        bool items;
    };
    const Row rows[] = {
        {"Layered", typeid(LayeredCPU), false},
        {"SVBRDF", typeid(SvbrdfCPU), true},
        {"EnergyPreservingSVBRDF", typeid(EPSvbrdfCPU), true},
        {"TransmissiveLayered", typeid(TransmissiveLayeredCPU), true},
        {"com.orvane.Dfmf", typeid(DfmfCPU), false},
        {"com.orvane.Dpvf", typeid(DpvfCPU), false},
        {"CarPaint", typeid(CarPaintCPU), false},
        {"DodAzuze2", typeid(Cpa2CPU), true},
    };
    const auto& creators = CPUDecoderRegistry::instance().creators;
    // Together with the lookup of each distinct key below, the equal size shows that the registry
    // holds exactly these rows. A newly registered decoder therefore needs a row here as well.
    EXPECT_EQ(creators.size(), std::size(rows));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        const std::unique_ptr<CPUDecoderInterface> made(createRegistered(creators, row.key));
        ASSERT_NE(made, nullptr);
        // typeid applied to a reference to a polymorphic object gives the type of the actual
        // object, not that of the interface.
        const CPUDecoderInterface& decoder = *made;
        EXPECT_EQ(typeid(decoder), row.type);
        EXPECT_EQ(made->supportsItems(), row.items);
        EXPECT_EQ(made->getWidth(), 0u) << "created empty";
        EXPECT_EQ(made->getWidthMM(), 0.0f);
        EXPECT_FALSE(made->getTextureOrigin().isSet());
    }

    struct TextureRow {
        const char* key;
        const std::type_info& type;
        // The matrix-factorised kinds share a class and are told apart by their type name.
        const char* classKey;
        const char* typeName;
    };
    // The first two rows have the same class key, FactorizedBTF, which is not their registry key;
    // only the type name separates them. The rows built from key functions store bare pointers, so
    // those functions must return strings that outlive the table.
    const TextureRow textureRows[] = {
        {"com.orvane.Dfmf", typeid(DfmfTextures), "FactorizedBTF", "com.orvane.Dfmf"},
        {"com.orvane.Dpvf", typeid(DpvfTextures), "FactorizedBTF", "com.orvane.Dpvf"},
        {"SVBRDF", typeid(SvbrdfTextures), "SVBRDF", ""},
        {"EnergyPreservingSVBRDF", typeid(EPSvbrdfTextures), "EnergyPreservingSVBRDF", ""},
        {volumetricKey().c_str(), typeid(VolumetricTextures), volumetricKey().c_str(), ""},
        {svbsdfKey().c_str(), typeid(SvbsdfTextures), svbsdfKey().c_str(), ""},
        {transmissiveLayeredKey().c_str(), typeid(TransmissiveLayeredTextures), transmissiveLayeredKey().c_str(), ""},
        {"CarPaint", typeid(CarPaintTextures), "CarPaint", ""},
        {"DodAzuze2", typeid(Cpa2Textures), "DodAzuze2", ""},
    };
    const auto& textureCreators = TextureDecoderRegistry::instance().creators;
    EXPECT_EQ(textureCreators.size(), std::size(textureRows));
    for (const TextureRow& row : textureRows) {
        SCOPED_TRACE(row.key);
        const std::unique_ptr<TextureDecoderInterface> made(createRegistered(textureCreators, row.key));
        ASSERT_NE(made, nullptr);
        const TextureDecoderInterface& decoder = *made;
        EXPECT_EQ(typeid(decoder), row.type);
        EXPECT_EQ(made->getTextureCount(), 0u) << "created empty";
        EXPECT_EQ(made->getPlatform(), 0);
        EXPECT_EQ(made->getFragmentShaderSource(), "");
        EXPECT_EQ(std::string(row.classKey), keyOfRepresentationClass(made->getRepresentationClass()));
        EXPECT_EQ(std::string(row.typeName), made->getRepresentationTypeName());
    }
}

TEST_F(DecoderRegistryTest, KeyOfRepresentationClass) {
    struct Row {
        std::wstring name;
        std::string key;
    };
    // Each character outside ASCII becomes one question mark. The last row expects a single one,
    // although that character takes two units where wchar_t is 16 bits wide. An unset class gives
    // the empty key.
    const Row rows[] = {
        {L"", ""},
        {L"SVBRDF", "SVBRDF"},
        {L"TransmissiveLayered", "TransmissiveLayered"},
        {L"S\u00e9VBRDF\u00fc", "S?VBRDF?"},
        {L"SVBRDF\U0001F600", "SVBRDF?"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(ov::to_utf8(row.name));
        EXPECT_EQ(keyOfRepresentationClass(classOf(row.name)), row.key);
    }
    // A class name outside ASCII finds nothing in the real registry.
    auto item = std::make_shared<AxFRepresentationItem>();
    // This becomes the key "SVBRDF?", which is not registered. The lookup needs the whole key to
    // match, so the valid beginning does not help.
    item->representationClass = classOf(L"SVBRDF\u00e9");
    EXPECT_EQ(createCPUDecoderFromItem(item, axf::resource::ColorSpec::sRgbE(), topLeft(), nullptr), nullptr);
}

TEST_F(DecoderRegistryTest, ATakenKeyKeepsTheFirstCreatorAndFailsRegistration) {
    std::map<std::string, CPUDecoderRegistry::Creator> registry;
    EXPECT_TRUE(registerCreator(registry, "SVBRDF", &createCounting));
    // The template argument is spelled out because a lambda does not take part in deducing a
    // function pointer type; with it given, the lambda converts. The null creator is never called,
    // it only has to differ from the first one.
    EXPECT_FALSE(registerCreator<CPUDecoderRegistry::Creator>(registry, "SVBRDF",
                                                              [] { return static_cast<CPUDecoderInterface*>(nullptr); }));
    ASSERT_EQ(registry.size(), 1u);
    EXPECT_EQ(registry.at("SVBRDF"), &createCounting);

    // The third row repeats the key of the first with another key in between, so the duplicate has
    // to be found among all keys registered so far, not just the previous one.
    const std::array<RegistryRow<CPUDecoderRegistry::Creator>, 3> rows = {{
        {"a", &createCounting},
        {"b", &createCounting},
        {"a", &createCounting},
    }};
    try {
        (void)registerRows<CPUDecoderRegistry::Creator>(rows);
        // Reached only if registerRows returns, so a missing exception is reported as a failure
        // instead of passing silently.
        FAIL() << "a duplicate key was accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "name already registered");
    }
    EXPECT_EQ(counts.created, 0) << "registration calls no creator";
}

class DecoderFactoryFileTest : public DecoderRegistryTest {
protected:
    // The folder has to be declared before the file: the file's initialiser uses its path, and
    // members are destroyed in reverse order, so the file goes before its folder does.
    ov::test::TempFolder folder;
    axf::AxFFile file{ov::from_utf8((folder / "factory.axf").string()), false, false, false};
    axf::AxFRepresentationEnumerationNode* representations = nullptr;

    void SetUp() override {
        // Overriding SetUp replaces the base version, so the counts are reset only because of this
        // call. If one of the assertions below fails, the test body does not run.
        DecoderRegistryTest::SetUp();
        ASSERT_TRUE(file.isOpen());
        auto* material = file.getMaterialsNode(true)->createChild<axf::AxFMaterialNode>("m", false);
        ASSERT_NE(material, nullptr);
        representations = material->getRepresentationsNode(true);
        ASSERT_NE(representations, nullptr);
    }

    template <class T>
    T* add(const char* name, const wchar_t* representationClass) {
        // With a null representationClass no dataset is written and the node reports the class
        // that its type implies, as the Dpvf node does with FactorizedBTF. Passing a name stores a
        // class that can differ from the node type.
        T* node = representations->createChild<T>(name, false);
        if (node != nullptr && representationClass != nullptr)
            node->writeWStringDataset("RepresentationClass", representationClass);
        return node;
    }
};

TEST_F(DecoderFactoryFileTest, NodeFactoryChoosesByClassThenTypeName) {
    const CPUDecoderRegistry registry = testCPURegistry();
    const auto spec = axf::resource::ColorSpec::sRgbE();
    struct Row {
        const char* what;
        axf::AxFRepresentationNode* node;
        int outcome;
        bool made;
        int created;
        int nodeLoads;
    };
    auto* dpvf = add<axf::AxFDpvfNode>("0", nullptr);
    auto* svbrdf = add<axf::AxFSvbrdfNode>("1", nullptr);
    auto* unregistered = add<axf::AxFLayeringOperatorNode>("2", L"Volumetric");
    auto* future = add<axf::AxFSvbrdfNode>("3", nullptr);
    ASSERT_TRUE(dpvf && svbrdf && unregistered && future);
    // Makes sure the fallback is really exercised: the test registry has no FactorizedBTF row, so
    // this node can only be found through its type name.
    ASSERT_EQ(dpvf->getRepresentationClass(true).wstring(), L"FactorizedBTF");
    // Its class is SVBRDF, for which a creator is registered, so the version is the only thing
    // that can keep this node from being decoded.
    future->setVersion(axf::AxFVersion(2, 0, 0), false, false);
    const Row rows[] = {
        {"null node", nullptr, 0, false, 0, 0},
        {"FactorizedBTF falls back to the type name", dpvf, 0, true, 1, 1},
        {"class key", svbrdf, 0, true, 1, 1},
        {"class and type name unregistered", unregistered, 0, false, 0, 0},
        {"unsupported version: no creator runs", future, 0, false, 0, 0},
        {"failed load", svbrdf, 1, false, 1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        counts = Counts();
        // Has to follow the reset above, which sets the outcome back to success.
        counts.loadOutcome = row.outcome;
        const auto decoder = createCPUDecoder(registry, row.node, spec, topLeft(), nullptr);
        EXPECT_EQ(decoder != nullptr, row.made);
        EXPECT_EQ(counts.created, row.created);
        EXPECT_EQ(counts.nodeLoads, row.nodeLoads);
        // The decoder is still in scope here, so a successful row expects 0 destructions. For the
        // failed load one object was created, and it must already be gone.
        EXPECT_EQ(counts.destroyed, row.made ? 0 : row.created) << "a failed decoder never leaves the factory";
    }

    counts = Counts();
    counts.loadOutcome = 2;
    EXPECT_THROW((void)createCPUDecoder(registry, svbrdf, spec, topLeft(), nullptr), std::runtime_error);
    EXPECT_EQ(counts.created, 1);
    EXPECT_EQ(counts.destroyed, 1) << "destroyed before the exception leaves";
}

TEST_F(DecoderRegistryTest, ItemFactoriesUseTheOwnClassOnly) {
    const CPUDecoderRegistry cpu = testCPURegistry();
    const TextureDecoderRegistry textures = testTextureRegistry();
    const auto spec = axf::resource::ColorSpec::sRgbE();

    // A matrix-factorised item: its class does not name the kind and items never fall back.
    auto factorized = std::make_shared<AxFRepresentationItem>(axf::AxFRepresentationKind::DecorrelatedPerViewFactorization);
    // The test registry has a row for this kind under its type name, which the node factory would
    // fall back to. A null result here therefore shows that the item factories look at the class
    // alone.
    factorized->representationClass.assign(ERepresentationClassBase::FactorizedBTF);

    // An item without a class of its own under an SVBRDF parent.
    auto parent = std::make_shared<AxFRepresentationItem>(axf::AxFRepresentationKind::AdditionOperator);
    parent->representationClass.assign(ERepresentationClassBase::SVBRDF);
    AxFRepresentationItem* child = parent->addChild(std::make_unique<AxFRepresentationItem>());
    // This shared_ptr points at the child but shares ownership of the parent. The parent owns the
    // child, so a separate owner would delete it twice, and a bare pointer would not keep the
    // parent alive.
    const RepresentationItemPtr unclassed(parent, child);
    // Shows that the child does get SVBRDF from its parent when inheritance is asked for. The
    // refusal expected below is thus due to the factories reading the item's own class.
    ASSERT_EQ(unclassed->getRepresentationClass(true).wstring(), L"SVBRDF");

    struct Row {
        const char* what;
        RepresentationItemPtr item;
        bool made;
    };
    const Row rows[] = {
        {"null item", nullptr, false},
        {"FactorizedBTF", factorized, false},
        {"unset own class under a classed parent", unclassed, false},
        {"own class", parent, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        counts = Counts();
        EXPECT_EQ(createCPUDecoderFromItem(cpu, row.item, spec, topLeft(), nullptr) != nullptr, row.made);
        EXPECT_EQ(createTextureDecoder(textures, row.item, spec, topLeft(), 1, nullptr) != nullptr, row.made);
        // Two is one decoder from each factory, since both calls add to the same counts. A refused
        // item must not even reach a creator, hence 0.
        EXPECT_EQ(counts.created, row.made ? 2 : 0);
        EXPECT_EQ(counts.itemLoads, row.made ? 2 : 0);
        if (row.made) {
            EXPECT_EQ(counts.platform, 1);
        }
    }

    counts = Counts();
    counts.loadOutcome = 1;
    EXPECT_EQ(createCPUDecoderFromItem(cpu, parent, spec, topLeft(), nullptr), nullptr);
    EXPECT_EQ(createTextureDecoder(textures, parent, spec, topLeft(), 1, nullptr), nullptr);
    // One decoder from each factory was created and failed to load; both must be destroyed
    // although the callers only see null.
    EXPECT_EQ(counts.destroyed, 2);
    counts = Counts();
    counts.loadOutcome = 2;
    EXPECT_THROW((void)createTextureDecoder(textures, parent, spec, topLeft(), 1, nullptr), std::runtime_error);
    // The counts were reset before this call, so the single destruction belongs to the texture
    // decoder whose load threw.
    EXPECT_EQ(counts.destroyed, 1);
}

}  // namespace
}  // namespace KORVELT::decode
