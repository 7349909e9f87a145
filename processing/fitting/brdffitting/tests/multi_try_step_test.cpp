// The multiple-tries step: the start value of each try by mode, the choice of the best run by
// strict comparison (ties keep the earlier, NaN never wins) and the copy of that run's whole
// record back.
#include "processing/fitting/brdffitting/multi_try_step.h"

#include <gtest/gtest.h>

#include <boost/smart_ptr/make_shared.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "processing/fitting/brdffitting/fitting_data.h"
#include "processing/fitting/brdffitting/tests/probe_brdf_model.h"
#include "processing/fitting/brdffitting/tests/rendered_samples.h"

namespace KORVELT::fitting::brdffitting {
namespace {

// A child that "fits" by moving every start quantity and writing try-specific lobe values,
// and reports the next error of its list.
class ScriptedStep : public FittingStep {
public:
    explicit ScriptedStep(std::vector<float> errors) : errors(std::move(errors)) {}

    // The records as each try began; their arrays are gone after the try.
    std::vector<data::FittingData> seen;
    std::vector<float> seenLobe;
    std::vector<const float*> seenLobeArray;

protected:
    void execInternal(const BrdfInputSamples&, data::FittingData& data) override {
        seen.push_back(data);
        seenLobe.push_back(data.specularLobeParameters[0]);
        seenLobeArray.push_back(data.specularLobeParameters);
        const float run = float(seen.size());
        data.rotation += 0.1f;
        data.diffuseAmount += 0.01f;
        data.specularAmount += 0.02f;
        data.specularLobeParameters[0] = run;
        error = errors[seen.size() - 1];
    }

private:
    std::vector<float> errors;
};

constexpr float kQuarterPi = 0.7853982f;
const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(MultiTryStepTest, BestRunByMode) {
    struct Row {
        const char* name;
        std::int32_t mode;
        std::vector<float> starts;
        std::vector<float> errors;
        int runs;
        int best;  // index of the winning try, -1 for none
        float stepError;
    };
    const Row rows[] = {
        {"rotations (0, pi/4, -pi/4)", 3, {0.0f, kQuarterPi, -kQuarterPi}, {0.5f, 0.2f, 0.3f}, 3, 1, 0.2f},
        {"a tie keeps the earlier try", 3, {0.0f, kQuarterPi, -kQuarterPi}, {0.3f, 0.2f, 0.2f}, 3, 1, 0.2f},
        {"NaN never wins", 3, {0.0f, kQuarterPi, -kQuarterPi}, {kNaN, 0.4f, kNaN}, 3, 1, 0.4f},
        {"diffuse starts", 1, {0.1f, 0.3f}, {0.2f, 0.1f}, 2, 1, 0.1f},
        {"specular starts", 2, {0.4f, 0.6f}, {0.1f, 0.2f}, 2, 0, 0.1f},
        {"empty list", 3, {}, {}, 0, -1, 3.4028235e38f},
        {"normals: none set", 0, {1.0f}, {0.1f}, 0, -1, 3.4028235e38f},
        {"unknown mode", 7, {1.0f}, {0.1f}, 0, -1, 3.4028235e38f},
    };
    test::ProbeBrdfModel probe;
    BrdfInputSamples set{0, 0, -1};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto child = boost::make_shared<ScriptedStep>(row.errors);
        MultiTryStep step(&probe, row.mode, row.starts);
        step.addStep(child);
        float lobe[1] = {0.5f};
        data::FittingData record;
        record.specularLobeParameters = lobe;
        record.rotation = 0.05f;
        record.diffuseAmount = 0.2f;
        record.specularAmount = 0.3f;

        EXPECT_EQ(step.exec(set, record), row.stepError);
        EXPECT_EQ(step.getIterations(), row.runs);
        ASSERT_EQ(child->seen.size(), std::size_t(row.runs));
        for (int i = 0; i < row.runs; ++i) {
            // Every try starts from the unchanged record with only its own start value set.
            const data::FittingData& s = child->seen[i];
            EXPECT_EQ(s.rotation, row.mode == 3 ? row.starts[i] : 0.05f);
            EXPECT_EQ(s.diffuseAmount, row.mode == 1 ? row.starts[i] : 0.2f);
            EXPECT_EQ(s.specularAmount, row.mode == 2 ? row.starts[i] : 0.3f);
            EXPECT_NE(child->seenLobeArray[i], lobe);
            EXPECT_EQ(child->seenLobe[i], 0.5f);
        }
        if (row.best < 0) {
            EXPECT_EQ(record.rotation, 0.05f);
            EXPECT_EQ(lobe[0], 0.5f);
            continue;
        }
        // The fitted values of the best run, not its start value.
        const data::FittingData& s = child->seen[row.best];
        EXPECT_FLOAT_EQ(record.rotation, s.rotation + 0.1f);
        EXPECT_FLOAT_EQ(record.diffuseAmount, s.diffuseAmount + 0.01f);
        EXPECT_FLOAT_EQ(record.specularAmount, s.specularAmount + 0.02f);
        EXPECT_EQ(lobe[0], float(row.best + 1));
        EXPECT_EQ(record.specularLobeParameters, lobe);
    }
}

// Normal starts: the record's own normal first when asked, then the listed ones; the best
// try's fitted normal is kept.
TEST(MultiTryStepTest, NormalStartsWithAndWithoutTheOwnStart) {
    test::ProbeBrdfModel probe;
    BrdfInputSamples set{0, 0, -1};
    const std::array<float, 3> own{0.3f, 0.0f, 0.9539392f}, zenith{0.0f, 0.0f, 1.0f}, tilted{0.0f, 0.6f, 0.8f};
    for (const bool ownFirst : {false, true}) {
        SCOPED_TRACE(ownFirst ? "own start first" : "listed starts only");
        // Every try's normal moves a little; the second try fits best.
        class NormalStep : public FittingStep {
        public:
            std::vector<std::array<float, 3>> starts;

        protected:
            void execInternal(const BrdfInputSamples&, data::FittingData& data) override {
                starts.push_back({data.normal[0], data.normal[1], data.normal[2]});
                data.normal[0] += 0.01f;
                error = starts.size() == 2 ? 0.1f : 0.5f;
            }
        };
        auto child = boost::make_shared<NormalStep>();
        MultiTryStep step(&probe, MultiTryStep::Normal, {});
        step.setStartNormals({zenith, tilted});
        step.setOwnStartFirst(ownFirst);
        step.addStep(child);
        float lobe[1] = {0.5f};
        data::FittingData record;
        record.specularLobeParameters = lobe;
        std::copy(own.begin(), own.end(), record.normal);
        EXPECT_EQ(step.exec(set, record), 0.1f);
        const std::vector<std::array<float, 3>> want =
            ownFirst ? std::vector<std::array<float, 3>>{own, zenith, tilted}
                     : std::vector<std::array<float, 3>>{zenith, tilted};
        EXPECT_EQ(child->starts, want);
        EXPECT_FLOAT_EQ(record.normal[0], want[1][0] + 0.01f);
        EXPECT_EQ(record.normal[1], want[1][1]);
    }
}

// A child that records each try's start normal and reports the error of its list.
class NormalRecorder : public FittingStep {
public:
    explicit NormalRecorder(std::vector<float> errors = {}) : errors(std::move(errors)) {}
    std::vector<std::array<float, 3>> starts;

protected:
    void execInternal(const BrdfInputSamples&, data::FittingData& data) override {
        starts.push_back({data.normal[0], data.normal[1], data.normal[2]});
        error = starts.size() <= errors.size() ? errors[starts.size() - 1] : 0.5f;
    }

private:
    std::vector<float> errors;
};

// Readings whose lights and views all lie in the y-z plane, and readings over the hemisphere.
void oneAndManyPlanes(BrdfInputSamples& onePlane, test::FakeSvbrdfInput<float>& a, BrdfInputSamples& spread,
                      test::FakeSvbrdfInput<float>& b) {
    std::vector<test::Measurement> plane;
    for (const double theta : {-60.0, -30.0, 0.0, 20.0, 45.0}) {
        test::Measurement m;
        m.view = test::direction(15.0, 90.0);
        m.lights = {test::direction(std::abs(theta), theta < 0.0 ? 270.0 : 90.0)};
        m.value = 0.1f;
        plane.push_back(m);
    }
    test::fillSamples(onePlane, a, plane);
    std::vector<test::Measurement> many = test::bidirectionalGeometries();
    for (test::Measurement& m : many) m.value = 0.1f;
    test::fillSamples(spread, b, many);
}

// On one plane of incidence the own normal is also tried tilted by each angle both ways within
// that plane (about x here), after the listed normals; over the hemisphere by the tilts about both
// axes instead. A listed normal equal to the own one, tried first, is not tried again.
TEST(MultiTryStepTest, InPlaneTiltsOnOnePlaneOfIncidence) {
    test::ProbeBrdfModel probe;
    BrdfInputSamples onePlane(0.3f, 1.0f, 90.0f), spread(0.3f, 1.0f, 90.0f);
    test::FakeSvbrdfInput<float> a, b;
    oneAndManyPlanes(onePlane, a, spread, b);
    const float tilt = 0.05235988f, degree = 0.017453292f;
    const std::array<float, 3> own{0.0f, std::sin(2.0f * degree), std::cos(2.0f * degree)}, zenith{0.0f, 0.0f, 1.0f};
    for (const bool plane : {true, false}) {
        SCOPED_TRACE(plane ? "one plane" : "hemisphere");
        auto child = boost::make_shared<NormalRecorder>();
        MultiTryStep step(&probe, MultiTryStep::Normal, {});
        step.setStartNormals({zenith, own});
        step.setOwnStartFirst(true);
        step.setInPlaneTilts({tilt, 2.0f * tilt});
        step.setTiltsAbout({tilt});
        step.addStep(child);
        float lobe[1] = {0.5f};
        data::FittingData record;
        record.specularLobeParameters = lobe;
        std::copy(own.begin(), own.end(), record.normal);
        step.exec(plane ? onePlane : spread, record);
        ASSERT_EQ(child->starts.size(), 6u);
        EXPECT_EQ(child->starts[0], own);
        EXPECT_EQ(child->starts[1], zenith);
        if (!plane) {
            // 2 +- 3 degrees about x, then the own normal turned by 3 degrees both ways about y.
            std::vector<float> aboutX;
            for (std::size_t k = 2; k < 4; ++k) {
                EXPECT_NEAR(child->starts[k][0], 0.0f, 1e-6f);
                aboutX.push_back(std::round(std::atan2(child->starts[k][1], child->starts[k][2]) / degree * 1000.0f) / 1000.0f);
            }
            std::sort(aboutX.begin(), aboutX.end());
            EXPECT_EQ(aboutX, (std::vector<float>{-1.0f, 5.0f}));
            for (std::size_t k = 4; k < 6; ++k) {
                const std::array<float, 3>& n = child->starts[k];
                EXPECT_NEAR(n[1], own[1], 1e-6f);
                EXPECT_NEAR(std::abs(n[0]), std::sin(tilt) * own[2], 1e-6f);
                EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-6f);
            }
            EXPECT_LT(child->starts[4][0] * child->starts[5][0], 0.0f);
            continue;
        }
        // 2 +- 3, then 2 +- 6 degrees about x (which way first depends on the axis' sign).
        std::vector<float> tilts;
        for (std::size_t k = 2; k < 6; ++k) {
            const std::array<float, 3>& n = child->starts[k];
            EXPECT_NEAR(n[0], 0.0f, 1e-6f);
            EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-6f);
            tilts.push_back(std::round(std::atan2(n[1], n[2]) / degree * 1000.0f) / 1000.0f);
        }
        std::sort(tilts.begin(), tilts.begin() + 2);
        std::sort(tilts.begin() + 2, tilts.end());
        EXPECT_EQ(tilts, (std::vector<float>{-1.0f, 5.0f, -4.0f, 8.0f}));
    }
}

// A try that throws has failed: it never wins, the others still run, and only when no try
// completed does the step rethrow the first failure.
TEST(MultiTryStepTest, ATryThatThrowsHasFailed) {
    class Throwing : public FittingStep {
    public:
        explicit Throwing(std::vector<int> failing) : failing(std::move(failing)) {}
        int runs = 0;

    protected:
        void execInternal(const BrdfInputSamples&, data::FittingData& data) override {
            ++runs;
            if (std::find(failing.begin(), failing.end(), runs) != failing.end())
                throw std::runtime_error("try " + std::to_string(runs));
            data.diffuseAmount += 1.0f;
            error = 0.1f * static_cast<float>(runs);
        }

    private:
        std::vector<int> failing;
    };
    test::ProbeBrdfModel probe;
    BrdfInputSamples set{0, 0, -1};
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "every try throws" : "the first try throws");
        auto child = boost::make_shared<Throwing>(all ? std::vector<int>{1, 2, 3} : std::vector<int>{1});
        MultiTryStep step(&probe, MultiTryStep::Diffuse, {0.1f, 0.2f, 0.3f});
        step.addStep(child);
        float lobe[1] = {0.5f};
        data::FittingData record;
        record.specularLobeParameters = lobe;
        if (all) {
            EXPECT_THROW(
                try { step.exec(set, record); } catch (const std::runtime_error& e) {
                    EXPECT_STREQ(e.what(), "try 1");
                    throw;
                },
                std::runtime_error);
        } else {
            EXPECT_FLOAT_EQ(step.exec(set, record), 0.2f);
            EXPECT_FLOAT_EQ(record.diffuseAmount, 1.2f);
        }
        EXPECT_EQ(child->runs, 3);
    }
}

// The alternative route: it runs only where its condition holds, on a copy of the record, and
// its result replaces the record wherever its error ends lower by more than rounding (the steps
// before reported that error of the same cost); an alternative that throws leaves the record.
TEST(AlternativeRouteStepTest, KeepsTheRouteWhereItsErrorIsLowerByMoreThanRounding) {
    struct Row {
        const char* name;
        bool condition;
        float error;  // the alternative's; the record holds 0.4
        bool throws;
        bool kept;
    };
    const Row rows[] = {
        {"clearly lower", true, 0.1f, false, true},
        {"lower by a quarter", true, 0.3f, false, true},
        {"lower by 1e-4", true, 0.39996f, false, true},
        {"lower by rounding only", true, 0.399999f, false, false},
        {"equal", true, 0.4f, false, false},
        {"higher", true, 0.6f, false, false},
        {"NaN", true, kNaN, false, false},
        {"condition false", false, 0.1f, false, false},
        {"throws", true, 0.1f, true, false},
    };
    test::ProbeBrdfModel probe;
    BrdfInputSamples set{0, 0, -1};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        class Alternative : public FittingStep {
        public:
            Alternative(float e, bool t) : value(e), throws(t) {}
            int runs = 0;

        protected:
            void execInternal(const BrdfInputSamples&, data::FittingData& data) override {
                ++runs;
                data.specularLobeParameters[0] = 0.9f;
                data.rotation = 1.0f;
                if (throws) throw std::runtime_error("alternative failed");
                error = value;
            }

        private:
            float value;
            bool throws;
        };
        auto child = boost::make_shared<Alternative>(row.error, row.throws);
        AlternativeRouteStep step(&probe, [&](const BrdfInputSamples&, const data::FittingData&) { return row.condition; });
        step.addStep(child);
        float lobe[1] = {0.5f};
        data::FittingData record;
        record.specularLobeParameters = lobe;
        record.error = 0.4f;
        step.exec(set, record);
        EXPECT_EQ(child->runs, row.condition ? 1 : 0);
        EXPECT_EQ(lobe[0], row.kept ? 0.9f : 0.5f);
        EXPECT_EQ(record.rotation, row.kept ? 1.0f : 0.0f);
        EXPECT_EQ(record.specularLobeParameters, lobe);
    }
}

}  // namespace
}  // namespace KORVELT::fitting::brdffitting
