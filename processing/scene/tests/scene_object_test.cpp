#include "processing/scene/scene_object.h"

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "processing/scene/scene_io.h"
#include "processing/scene/triangle_mesh.h"

namespace KORVELT::quenvo {
namespace {

struct RecordingObserver : SceneObjectObserver {
    std::vector<std::string> events;
    void transformChanged(SceneObject*) override { events.push_back("transform"); }
    void nameChanged(SceneObject* object, const std::wstring& newName) override {
        events.push_back(newName == object->getName() ? "name" : "name?");
    }
    void propertyChanged(SceneObject*) override { events.push_back("property"); }
};

struct Tessellated : ShadingObject {
    bool usesTessellation() const override { return true; }
};

std::string objectRecord(const SceneObject& object) {
    std::ostringstream out;
    object.SceneObject::write(out, nullptr);
    return out.str();
}

std::uint32_t versionOf(const std::string& record) {
    std::uint32_t version = 0;
    std::memcpy(&version, record.data(), 4);
    return version;
}

TEST(SceneObjectRecords, VersionFollowsTheContent) {
    struct Case {
        const char* what;
        void (*change)(SceneObject&);
        std::uint32_t version;
        std::size_t bytes;  // plus the name's
    };
    const Case cases[] = {
        {"defaults", [](SceneObject&) {}, 1, 62},
        {"scale 2", [](SceneObject& o) { o.scale = 2.0f; }, 2, 66},
        {"scale NaN", [](SceneObject& o) { o.scale = std::numeric_limits<float>::quiet_NaN(); }, 2, 66},
        {"extFlag2 clear", [](SceneObject& o) { o.extFlag2 = false; }, 3, 85},
        {"extPair", [](SceneObject& o) { o.extPair[1] = 0.5f; }, 3, 85},
        {"extFactor NaN", [](SceneObject& o) { o.extFactor = std::numeric_limits<float>::quiet_NaN(); }, 3, 85},
        {"lateFlag clear", [](SceneObject& o) { o.lateFlag = false; }, 4, 86},
        {"lateFlag clear and scale", [](SceneObject& o) { o.lateFlag = false; o.scale = 3.0f; }, 4, 86},
    };
    for (const Case& c : cases) {
        TriangleMeshObject object;
        object.name = L"a:b";  // stored as "a<U+003A>b", 10 bytes
        c.change(object);
        const std::string record = objectRecord(object);
        EXPECT_EQ(versionOf(record), c.version) << c.what;
        EXPECT_EQ(record.size(), c.bytes + 10) << c.what;
        if (c.version == 3) {
            float scale = 0;
            std::memcpy(&scale, record.data() + 4 + 14 + 4 + 2 + 36 + 12, 4);
            EXPECT_EQ(scale, 1.0f) << c.what;
        }
    }
}

TEST(SceneObjectRecords, RoundTripAndOlderVersions) {
    TriangleMeshObject source;
    source.name = L"\u03B1/\u03B2";
    source.baseFactor = 0.5f;
    source.baseFlag1 = true;
    source.rotation = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    source.translation = {1, 2, 3};
    source.scale = 2.5f;
    source.extValue = 4;
    source.extPair = {5, 6};
    source.extFlag1 = true;
    source.extFlag3 = false;
    source.extFactor = 7;
    source.lateFlag = false;
    std::istringstream in(objectRecord(source));
    TriangleMeshObject back;
    back.SceneObject::read(in, nullptr);
    EXPECT_EQ(back.name, source.name);
    EXPECT_EQ(back.baseFactor, 0.5f);
    EXPECT_TRUE(back.baseFlag1);
    EXPECT_FALSE(back.baseFlag2);
    EXPECT_EQ(back.rotation, source.rotation);
    EXPECT_EQ(back.translation, source.translation);
    EXPECT_EQ(back.scale, 2.5f);
    EXPECT_EQ(back.extPair, source.extPair);
    EXPECT_TRUE(back.extFlag1);
    EXPECT_TRUE(back.extFlag2);
    EXPECT_FALSE(back.extFlag3);
    EXPECT_EQ(back.extFactor, 7.0f);
    EXPECT_FALSE(back.lateFlag);

    // A version-2 record resets what it does not hold; version 0 reads as 1.
    TriangleMeshObject scaled;
    scaled.scale = 3.0f;
    std::istringstream v2(objectRecord(scaled));
    back.SceneObject::read(v2, nullptr);
    EXPECT_EQ(back.scale, 3.0f);
    EXPECT_EQ(back.extValue, 0.0f);
    EXPECT_EQ(back.extPair, (std::array<float, 2>{0, 0}));
    EXPECT_FALSE(back.extFlag1);
    EXPECT_TRUE(back.extFlag2 && back.extFlag3 && back.lateFlag);
    EXPECT_EQ(back.extFactor, 0.0f);

    std::string v0 = objectRecord(TriangleMeshObject());
    v0[0] = 0;
    std::istringstream zero(v0);
    back.SceneObject::read(zero, nullptr);
    EXPECT_EQ(back.scale, 1.0f);
    EXPECT_EQ(zero.tellg(), 62);
}

TEST(SceneObjectRecords, RefusedRecordsLeaveTheObject) {
    TriangleMeshObject object;
    object.name = L"kept";
    object.scale = 2.0f;
    std::string v5 = objectRecord(TriangleMeshObject());
    v5[0] = 5;
    std::istringstream in(v5);
    try {
        object.SceneObject::read(in, nullptr);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unsupported object version in file");
    }
    EXPECT_EQ(object.scale, 2.0f);
    std::ostringstream tooLong;
    writeRaw(tooLong, std::uint32_t{1});
    writeRaw(tooLong, std::uint32_t{0x6400001});
    std::istringstream corrupt(tooLong.str());
    EXPECT_THROW(object.SceneObject::read(corrupt, nullptr), std::runtime_error);
    EXPECT_EQ(object.name, L"kept");
}

TEST(SceneObjects, ObserversAndCopies) {
    TriangleMeshObject object;
    RecordingObserver first, second;
    object.observers = {&first, &second};
    object.setName(L"");
    object.setName(L"new");
    object.setName(L"new");
    object.setPosition(object.getPosition());
    object.setRotation(object.getRotation());
    object.setScale(2.0f);
    object.setBaseFactor(1.0f);
    object.setBaseFlag1(true);
    object.setBaseFlag2(false);
    object.setExtFlag1(false);
    object.setExtFactor(0.5f);
    object.notifyTransformChanged();
    const std::vector<std::string> expected = {"name",     "transform", "transform", "transform", "property",
                                               "property", "property",  "property",  "property",  "transform"};
    EXPECT_EQ(first.events, expected);
    EXPECT_EQ(second.events, expected);

    object.shadingHandle = std::make_shared<Tessellated>();
    object.extPair = {1, 2};
    object.lateFlag = false;
    object.surfaceToTextureRatio = 9.0f;
    object.cachedVisibilityOrder = 3;
    TriangleMeshObject target;
    target.shadingHandle = std::make_shared<Tessellated>();
    std::weak_ptr<const ShadingObject> old = target.shadingHandle;
    first.events.clear();
    object.copyProperties(target);
    EXPECT_EQ(target.shadingHandle, object.shadingHandle);
    EXPECT_TRUE(old.expired());
    EXPECT_EQ(target.name, L"new");
    EXPECT_EQ(target.scale, 2.0f);
    EXPECT_EQ(target.extPair, object.extPair);
    EXPECT_FALSE(target.lateFlag);
    EXPECT_EQ(target.surfaceToTextureRatio, 1.0f);
    EXPECT_EQ(target.cachedVisibilityOrder, -1);
    EXPECT_TRUE(target.observers.empty());
    EXPECT_TRUE(first.events.empty());
}

}  // namespace
}  // namespace KORVELT::quenvo
