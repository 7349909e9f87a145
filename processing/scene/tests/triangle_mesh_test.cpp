/*
 * Checks the binary record of a triangle mesh by writing it, reading it back and feeding the
 * reader records put together by hand. A record is the plain object part, a version number and
 * then a run of arrays; version 1 lacks the normal indices, so the reader derives normals and
 * tangents for it. Further tests cover refused and truncated records, the progress reported on
 * both sides, stored sample files and cloning.
 */
#include "processing/scene/triangle_mesh.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "processing/scene/scene_io.h"
#include "processing/scene/tests/mesh_grid.h"
#include "processing/utils/progress.h"

namespace KORVELT::quenvo {
namespace {

float dotOf(const Vec3f& a, const Vec3f& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A grid of n x n cells in z = 0 over [0, n]^2, texture coordinates over [0, 1]^2.
void makeGrid(TriangleMeshObject& object, std::uint32_t n) {
    // Cells have side 1 in space and 1 / n in texture coordinates, so lengths differ by the factor
    // n between the two.
    test_support::makeGridMesh(object, n, n, [n](float u, float v) { return Vec3f{u * n, v * n, 0.0f}; });
}

std::string meshRecord(const TriangleMeshObject& object) {
    std::ostringstream out;
    object.write(out, nullptr);
    return out.str();
}

// Returns an empty string when the record reads without error. Only std::runtime_error is turned
// into text; an exception of another type escapes and fails the test.
std::string readError(const std::string& record) {
    std::istringstream in(record);
    TriangleMeshObject object;
    try {
        object.read(in, nullptr);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// The mesh record by hand, version 1 or 2.
struct RecordBuilder {
    // The caller has to add the arrays in file order: positions, normals, tangents, texture
    // coordinates, vertex triples, texture triples and, for version 2, normal triples.
    std::ostringstream out;
    explicit RecordBuilder(std::uint32_t version) {
        // The qualified call writes only the base part and bypasses the mesh's own write, so the
        // version below can be chosen freely.
        TriangleMeshObject().SceneObject::write(out, nullptr);
        writeRaw(out, version);
    }
    template <class T>
    RecordBuilder& array(const std::vector<T>& values) {
        writeMeshArray(out, values);
        return *this;
    }
    std::string str() const { return out.str(); }
};

const std::vector<Vec3f> kTrianglePositions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
const std::vector<Triple> kOneTriangle = {{0, 1, 2}};

TEST(TriangleMeshRecords, EmptyMesh) {
    const TriangleMeshObject empty;
    const std::string record = meshRecord(empty);
    // 62 bytes of object record, 4 of version and 8 for each of the seven empty arrays: 122 in
    // all.
    ASSERT_EQ(record.size(), 62u + 4 + 7 * 8);
    // The version is stored low byte first. The explicit length 4 is needed because the literal
    // contains zero bytes.
    EXPECT_EQ(record.substr(62), std::string("\x02\0\0\0", 4) + std::string(56, '\0'));
    // Writing an empty mesh works, but reading it back is refused.
    EXPECT_EQ(readError(record), "TriMesh is empty");
    EXPECT_TRUE(std::isnan(empty.clone()->getSurfaceToTextureRatio()));
}

TEST(TriangleMeshRecords, RoundTripOfAGrid) {
    TriangleMeshObject source;
    makeGrid(source, 8);  // 81 positions raw, 128 triangles compressed
    source.name = L"grid";
    source.scale = 2.0f;
    const std::string record = meshRecord(source);
    std::istringstream in(record);
    TriangleMeshObject back;
    back.read(in, nullptr);
    // The reader must stop exactly at the end of its record, or whatever follows in the same
    // stream would be read from the wrong place.
    EXPECT_EQ(in.tellg(), static_cast<std::streamoff>(record.size()));
    EXPECT_EQ(back.name, L"grid");
    EXPECT_EQ(back.mesh.positions, source.mesh.positions);
    EXPECT_EQ(back.mesh.normals, source.mesh.normals);
    EXPECT_EQ(back.mesh.tangents, source.mesh.tangents);
    EXPECT_EQ(back.mesh.vertexIndices, source.mesh.vertexIndices);
    EXPECT_EQ(back.mesh.normalIndices, source.mesh.normalIndices);
    // Face normals have no array of their own in the record, so the reader has to arrive at the
    // same values itself.
    EXPECT_EQ(back.mesh.faceNormals, source.mesh.faceNormals);
    EXPECT_EQ(back.getPositionBounds()[1], (Vector3{8, 8, 0}));
    Vector3 lo, hi;
    back.getTexcoordBounds(lo, hi);
    EXPECT_EQ(lo, (Vector3{0, 0, 0}));
    EXPECT_EQ(hi, (Vector3{1, 1, 0}));
    // Perimeters: 3-D sums are 8 times the texture-space sums.
    EXPECT_NEAR(back.getSurfaceToTextureRatio(), 8.0f, 1e-5f);
}

TEST(TriangleMeshRecords, VersionOneDerivesNormalsAndTangents) {
    for (bool withTexcoords : {true, false}) {
        RecordBuilder record(1);
        // A single normal (9, 9, 9) for three positions: were it kept, both the count and the
        // values checked below would be wrong.
        record.array(kTrianglePositions).array(std::vector<Vec3f>{{9, 9, 9}}).array(std::vector<Vec3f>{});
        record.array(withTexcoords ? std::vector<Vec2f>{{0, 0}, {1, 0}, {0, 1}} : std::vector<Vec2f>{});
        record.array(kOneTriangle).array(withTexcoords ? kOneTriangle : std::vector<Triple>{});
        std::istringstream in(record.str());
        TriangleMeshObject object;
        object.read(in, nullptr);
        // Version 1 has no normal triples, so the vertex triples serve, with one normal per
        // position.
        EXPECT_EQ(object.mesh.normalIndices, object.mesh.vertexIndices);
        ASSERT_EQ(object.mesh.normals.size(), 3u);
        ASSERT_EQ(object.mesh.tangents.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(object.mesh.normals[i], (Vec3f{0, 0, 1}));
            EXPECT_NEAR(dotOf(object.mesh.tangents[i], object.mesh.normals[i]), 0.0f, 1e-6f);
            if (!withTexcoords) {
                // With no texture coordinates there is no direction to follow, so the tangent is
                // just some vector perpendicular to the normal.
                EXPECT_EQ(object.mesh.tangents[i], perpendicularVector(object.mesh.normals[i]));
            }
        }
    }
}

TEST(TriangleMeshRecords, Refusals) {
    const std::vector<Vec3f> normal = {{0, 0, 1}};
    struct Case {
        const char* what;
        std::string record;
        const char* error;
    };
    // There are three positions and one normal, so the largest valid indices are 2 and 0; the
    // refused cases use 3 and 1, the first values past the end.
    auto v2 = [&](const std::vector<Triple>& vertex, const std::vector<Triple>& normalIndex,
                  const std::vector<Vec3f>& tangents) {
        RecordBuilder r(2);
        r.array(kTrianglePositions).array(normal).array(tangents).array(std::vector<Vec2f>{});
        r.array(vertex).array(std::vector<Triple>{}).array(normalIndex);
        return r.str();
    };
    // No arrays follow the version, so the expected message can only appear if the version is
    // judged before reading on.
    std::string v3 = RecordBuilder(3).str();
    const Case cases[] = {
        {"valid", v2(kOneTriangle, {{0, 0, 0}}, {}), ""},
        {"short tangent array", v2(kOneTriangle, {{0, 0, 0}}, {{1, 0, 0}}), ""},
        {"vertex index = P", v2({{0, 1, 3}}, {{0, 0, 0}}, {}), "Invalid vertex index"},
        {"normal index = N", v2(kOneTriangle, {{0, 1, 0}}, {}), "Invalid normal index"},
        {"mesh version 3", v3, "Unsupported triangle mesh version in file"},
    };
    for (const Case& c : cases) EXPECT_EQ(readError(c.record), c.error) << c.what;
}

TEST(TriangleMeshRecords, EveryTruncationFails) {
    TriangleMeshObject source;
    makeGrid(source, 8);
    const std::string record = meshRecord(source);
    // Cut anywhere after the object record: never taken for a (smaller) mesh.
    for (std::size_t length = 62; length < record.size(); length += 7) {
        const std::string error = readError(record.substr(0, length));
        EXPECT_FALSE(error.empty()) << length;
    }
    EXPECT_EQ(readError(record.substr(0, record.size() - 1)), "IO error");
}

// Keeps every fraction and action text in call order, so that a whole run can be compared
// afterwards. It never reports a cancel, which would cut the sequence short.
class RecordingProgress : public utils::ProgressListener {
public:
    std::vector<double> fractions;
    std::vector<std::wstring> texts;
    void log(const std::wstring&) override {}
    bool wasCanceled() override { return false; }
    void setProgress(double fraction) override { fractions.push_back(fraction); }
    void setActionText(const std::wstring& text) override { texts.push_back(text); }
    utils::ThreadCount getThreadCount() override { return utils::ThreadCount::hardware(); }
};

TEST(TriangleMeshRecords, ProgressAndActionTexts) {
    TriangleMeshObject source;
    makeGrid(source, 2);
    source.name = L"a:b";
    RecordingProgress writing;
    std::ostringstream out;
    source.write(out, &writing);
    EXPECT_EQ(writing.texts, std::vector<std::wstring>{L"Writing object a:b"});
    // One step for the object record and one for each of the seven arrays.
    ASSERT_EQ(writing.fractions.size(), 8u);
    EXPECT_DOUBLE_EQ(writing.fractions[0], 0.05);  // the object record: 0 to 0.05
    // The remaining 0.95 is shared out by array and not by size: the first array ends at about
    // 0.186.
    EXPECT_DOUBLE_EQ(writing.fractions[1], 0.05 + 0.95 / 7);
    EXPECT_DOUBLE_EQ(writing.fractions[7], 1.0);
    RecordingProgress reading;
    std::istringstream in(out.str());
    TriangleMeshObject back;
    back.read(in, &reading);
    // The name comes from the stream, so this text can only be set once the object record has been
    // read.
    EXPECT_EQ(reading.texts, std::vector<std::wstring>{L"Reading object a:b"});
    EXPECT_EQ(reading.fractions, writing.fractions);
}

TEST(TriangleMeshRecords, FuzzSeedsRead) {
    const char* source = std::getenv("OV_SOURCE_DIR");
    if (source == nullptr) GTEST_SKIP() << "OV_SOURCE_DIR not set";
    struct Seed {
        const char* file;
        std::size_t triangles;
        float scale;
    };
    // One sample per supported version, so the old layout stays covered by a real file as well.
    for (const Seed& seed : {Seed{"version1_square", 2, 1.0f}, Seed{"version2_grid", 72, 2.0f}}) {
        std::ifstream in(std::string(source) + "/processing/scene/fuzz/mesh_corpus/" + seed.file, std::ios::binary);
        ASSERT_TRUE(in) << seed.file;
        TriangleMeshObject mesh;
        mesh.read(in, nullptr);
        EXPECT_EQ(mesh.mesh.vertexIndices.size(), seed.triangles);
        EXPECT_EQ(mesh.scale, seed.scale);
        EXPECT_EQ(mesh.name, L"mesh");
        MeshHit hit;
        hit.texcoord = {0.3f, 0.6f, 0};
        // Without the nearest search this succeeds only if the texture coordinates and their
        // triples were read in a usable state.
        EXPECT_TRUE(mesh.locateSurfacePoint(hit, false)) << seed.file;
    }
}

TEST(TriangleMeshObjects, CloneCopiesGeometryAndSharesShading) {
    TriangleMeshObject source;
    makeGrid(source, 2);
    source.name = L"source";
    source.translation = {1, 2, 3};
    struct Shading : ShadingObject {
        bool usesTessellation() const override { return false; }
    };
    source.shadingHandle = std::make_shared<Shading>();
    const std::unique_ptr<SceneObject> copy = source.clone();
    auto* mesh = dynamic_cast<TriangleMeshObject*>(copy.get());
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->name, L"source");
    EXPECT_EQ(mesh->translation, source.translation);
    // The same shading instance, not an equal one: a change made through either object is seen by
    // both.
    EXPECT_EQ(mesh->shadingHandle, source.shadingHandle);
    EXPECT_EQ(mesh->mesh.positions, source.mesh.positions);
    EXPECT_TRUE(mesh->glBuffersDirty);
    // The copy takes over no OpenGL buffer. It starts with id 0, which OpenGL never hands out, and
    // is marked dirty; sharing an id would tie two objects to one buffer.
    EXPECT_EQ(mesh->vertexBuffer.id, 0u);
    EXPECT_EQ(mesh->getSurfaceToTextureRatio(), source.getSurfaceToTextureRatio());
}

}  // namespace
}  // namespace KORVELT::quenvo
