/*
 * Checks how fitting steps run, alone and nested, using small stub steps that report a chosen
 * error, ask a loop to stop, or throw. Each stub sets its error inside execInternal, while the
 * tests call exec, which returns that error and passes it to the fit record when it is positive.
 * MultiStep and IteratingStep hold child steps and hand sample buffer and option down to them. The
 * remaining tests cover a step's own weights, summed values, and the deep copy of a fit record.
 */
#include "processing/fitting/brdffitting/fitting_step.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <type_traits>
#include <vector>

#include "processing/fitting/brdffitting/fitting_data_copy.h"
#include "processing/fitting/tests/fake_svbrdf_input.h"

namespace KORVELT::fitting::brdffitting {
namespace {

using svbrdffitting::ColorType;
using svbrdffitting::LightType;
using testing::FakeSample;
using testing::FakeSvbrdfInput;

// Reports a fixed error and remembers what it was run on.
class FixedStep : public FittingStep {
public:
    // The log is optional and not owned. Several steps may share one, which then shows the order
    // in which they ran.
    explicit FixedStep(float result, std::vector<const FittingStep*>* log = nullptr) : result(result), log(log) {}

    const BrdfInputSamples* seen = nullptr;
    std::vector<float> seenWeights;
    std::int32_t seenPass = -1;

protected:
    // The weights are copied out during the run, so a test can still read them after the set has
    // been refilled; the set itself is kept only as an address to compare.
    void execInternal(const BrdfInputSamples& s, data::FittingData& d) override {
        seen = &s;
        seenPass = d.iterationIndex;
        seenWeights.clear();
        const BrdfSampleRecord* r = s.getSingleChannelHead();
        // The walk is bounded by the sample count, so the last record's next pointer is never
        // followed to a record.
        for (std::uint64_t i = 0; i < s.getNumSingleChannelSamples(); ++i, r = r->next) {
            seenWeights.push_back(r->channels()[0].weight);
        }
        if (log != nullptr) log->push_back(this);
        error = result;
    }

private:
    float result;
    std::vector<const FittingStep*>* log;
};

// It asks for a break whenever it is asked, so how long a loop runs past it depends on the loop's
// own rule alone.
class BreakingStep : public FixedStep, public IteratingStep::ConditionalIterationBreak {
public:
    using FixedStep::FixedStep;
    bool shouldBreak() override { return true; }
};

class ThrowingStep : public FittingStep {
protected:
    void execInternal(const BrdfInputSamples&, data::FittingData&) override {
        // The error is set before the throw, so that a reset can be told apart from an error that
        // was never written.
        error = 3.0f;
        throw std::runtime_error("step failed");
    }
};

template <typename S, typename... A>
boost::shared_ptr<S> make(A... args) {
    return boost::shared_ptr<S>(new S(args...));
}

class FittingStepTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Two records of weight 4 give the weighting tests a known base.
        std::vector<svbrdffitting::SampleIndex> indices;
        for (float v : {0.2f, 0.4f}) {
            FakeSample<float> s;
            s.lights = testing::pointLight<float>({0.0f, 0.0f, 1.0f});
            s.values[ColorType::Luminance] = {v};
            s.weight = 4.0f;
            indices.push_back(input.add(s, ColorType::Luminance, LightType::DirectionalLight));
        }
        samples.setSamples(input, indices, false);
        // A start value that none of the stubs reports, so a test can see whether a run wrote to
        // the record.
        data.error = 7.0f;
    }

    FakeSvbrdfInput<float> input;
    BrdfInputSamples samples{0, 0, -1};
    data::FittingData data;
};

TEST_F(FittingStepTest, OnlyPositiveErrorsReachTheFitRecord) {
    // Zero and negative results are still returned to the caller, but the record keeps its 7.
    for (float result : {0.0f, -1.0f}) {
        FixedStep step(result);
        EXPECT_EQ(step.exec(samples, data), result);
        EXPECT_EQ(data.error, 7.0f);
    }
    FixedStep step(0.25f);
    EXPECT_EQ(step.exec(samples, data), 0.25f);
    step.exec(samples, data);
    EXPECT_EQ(data.error, 0.25f);
    // The counter belongs to the step object: the two runs of this step count, those of the loop
    // above do not.
    EXPECT_EQ(step.getExecCount(), 2u);
    EXPECT_EQ(step.seen, &samples);  // no own weights: the caller's set
    EXPECT_GE(step.getElapsedTime(), 0.0);
}

TEST_F(FittingStepTest, MultiStepReportsTheLastPositiveChildError) {
    struct Row {
        std::vector<float> children;
        float expected;
    };
    // Children run in order and a later positive error replaces an earlier one: 0.5, 0, 0.2 gives
    // 0.2, while 0.5, -1 keeps 0.5. Without children the result is 0.
    for (const Row& row : {Row{{0.5f, 0.0f, 0.2f}, 0.2f}, Row{{0.5f, -1.0f}, 0.5f}, Row{{}, 0.0f}}) {
        MultiStep multi;
        for (float c : row.children) multi.addStep(make<FixedStep>(c));
        EXPECT_EQ(multi.exec(samples, data), row.expected);
        EXPECT_EQ(multi.getIterations(), 0);
    }
}

TEST_F(FittingStepTest, IteratingStepBreaksOnlyAfterTheFirstPass) {
    std::vector<const FittingStep*> log;
    IteratingStep loop(5);
    auto breaker = make<BreakingStep>(0.3f, &log);
    auto after = make<FixedStep>(0.1f, &log);
    loop.addStep(breaker);
    loop.addStep(after);
    loop.exec(samples, data);
    // Pass 0 runs both children; pass 1 ends right after the breaker.
    EXPECT_EQ(loop.getIterations(), 2);
    EXPECT_EQ(log, (std::vector<const FittingStep*>{breaker.get(), after.get(), breaker.get()}));
    EXPECT_EQ(data.iterationIndex, 1);
    EXPECT_EQ(breaker->seenPass, 1);
    // In pass 1 the breaker's 0.3 is the last positive error, as the step reporting 0.1 ran only
    // in pass 0.
    EXPECT_EQ(loop.getError(), 0.3f);

    // With a limit of 0 no child runs, so the second step's count stays at the single run it had
    // in the loop above.
    IteratingStep never(0);
    never.addStep(after);
    EXPECT_EQ(never.exec(samples, data), 0.0f);
    EXPECT_EQ(never.getIterations(), 0);
    EXPECT_EQ(after->getExecCount(), 1u);

    IteratingStep full(3);
    full.addStep(after);
    full.exec(samples, data);
    EXPECT_EQ(full.getIterations(), 3);
    // Pass indices start at 0, so three full passes leave 2 in the record.
    EXPECT_EQ(data.iterationIndex, 2);
}

TEST_F(FittingStepTest, CompositesPassBufferAndOptionDown) {
    MultiStep empty;
    EXPECT_FALSE(empty.needsSampleBuffer());

    class BufferStep : public FixedStep {
    public:
        // The flag is set in the constructor, so the need is known before the step ever runs.
        BufferStep() : FixedStep(0.0f) { usesSampleBuffer = true; }
    };
    auto leaf = make<FixedStep>(0.0f);
    auto inner = make<MultiStep>();
    inner->addStep(leaf);
    IteratingStep outer(1);
    outer.addStep(inner);
    EXPECT_FALSE(outer.needsSampleBuffer());
    // The buffer step joins the inner composite after that was added to the outer one. The answer
    // must therefore be worked out on each query, through both levels; a value stored in addStep
    // would be out of date.
    inner->addStep(boost::shared_ptr<FittingStep>(new BufferStep()));
    EXPECT_TRUE(outer.needsSampleBuffer());

    auto* buffer = reinterpret_cast<BrdfInputParameters<float>*>(&outer);  // never dereferenced
    outer.setSampleBuffer(buffer);
    outer.setIntegerOption(4);
    // A composite passes the buffer on without keeping it, but keeps the option as well as passing
    // it on. The leaf sits two levels down, so both values had to travel through the inner
    // composite.
    EXPECT_EQ(outer.getSampleBuffer(), nullptr);
    EXPECT_EQ(leaf->getSampleBuffer(), buffer);
    EXPECT_EQ(leaf->getIntegerOption(), 4);
    EXPECT_EQ(outer.getIntegerOption(), 4);
    EXPECT_EQ(FixedStep(0.0f).getIntegerOption(), 1);
}

// A model-data weight that halves every record and notes the fit record.
class HalfWeight : public BrdfSampleWeightWithModelData<float> {
public:
    float computeWeightWithModelData(const BrdfSampleRecord&, data::FittingData* d) const override {
        seen = d;
        return 0.5f;
    }
    // Equivalence goes by type alone, as the weight has no settings that could differ.
    bool isEquivalent(const BrdfSampleWeight* o) const override { return dynamic_cast<const HalfWeight*>(o); }
    // Mutable because the weight is computed in a const method.
    mutable data::FittingData* seen = nullptr;
};

TEST_F(FittingStepTest, AStepWithItsOwnWeightsWorksOnItsOwnCopy) {
    FixedStep step(0.0f);
    auto weight = boost::shared_ptr<HalfWeight>(new HalfWeight());
    // Adding a weight to the step's own scheme is what makes it work on a copy; without one it
    // receives the caller's set directly, as an earlier test checks.
    step.getWeightingScheme().addWeight(weight);
    step.exec(samples, data);
    ASSERT_NE(step.seen, nullptr);
    EXPECT_NE(step.seen, &samples);
    EXPECT_EQ(step.seenWeights, (std::vector<float>{2.0f, 2.0f}));  // base weight 4 x 0.5
    // Only the samples are copied. The weight gets the caller's own fit record, so it sees the
    // values current in the fit.
    EXPECT_EQ(weight->seen, &data);
    // The caller's set keeps its records and weights.
    EXPECT_EQ(samples.getSingleChannelHead()->channels()[0].weight, 4.0f);
    EXPECT_TRUE(samples.getAdditionalScheme().isEmpty());
    // The copy follows a refilled caller's set.
    FakeSample<float> s;
    s.lights = testing::pointLight<float>({0.0f, 0.0f, 1.0f});
    s.values[ColorType::Luminance] = {0.9f};
    // The same set object now holds one record instead of two. The step must rebuild its copy on
    // the next run, giving one weight of 0.5 rather than the earlier two of 2.
    samples.setSamples(input, {input.add(s, ColorType::Luminance, LightType::DirectionalLight)}, false);
    step.exec(samples, data);
    EXPECT_EQ(step.seenWeights, (std::vector<float>{0.5f}));
}

TEST_F(FittingStepTest, ExceptionsPassThroughWithTheErrorReset) {
    ThrowingStep step;
    MultiStep multi;
    multi.addStep(boost::shared_ptr<FittingStep>(new ThrowingStep()));
    EXPECT_THROW(step.exec(samples, data), std::runtime_error);
    EXPECT_THROW(multi.exec(samples, data), std::runtime_error);
    // The child had set its error to 3 before throwing, yet the composite reports 0 and the fit
    // record below keeps its 7.
    EXPECT_EQ(multi.getError(), 0.0f);
    EXPECT_EQ(data.error, 7.0f);
}

TEST_F(FittingStepTest, AddValueAccumulates) {
    FixedStep step(0.0f);
    step.addValue("a", 1.5);
    step.addValue("a", 2.0);
    step.addValue("b", -1.0);
    // Values are grouped by name, each with a running sum and a count, from which a mean could be
    // taken: here 3.5 over 2 entries.
    EXPECT_DOUBLE_EQ(step.getValues().at("a").sum, 3.5);
    EXPECT_EQ(step.getValues().at("a").count, 2u);
    EXPECT_EQ(step.getValues().size(), 2u);
}

// The record inside points to arrays of the copy's own, which a plain member-by-member copy would
// leave aimed at the first object's storage.
static_assert(!std::is_copy_constructible_v<data::FittingDataCopy>);
static_assert(!std::is_copy_assignable_v<data::FittingDataCopy>);

TEST(FittingDataCopyTest, CopiesOnlyWhatTheSourceHasAndNeverWritesIt) {
    float diffuse[3] = {0.1f, 0.2f, 0.3f}, specular[3] = {0.4f, 0.5f, 0.6f};
    float lobe[2] = {0.25f, 0.5f}, sheenColor[3] = {1, 2, 3}, sheenLobe[1] = {0.7f}, aux[2] = {5, 6};
    data::FittingData source;
    source.normal[0] = 0.6f;
    source.normal[2] = 0.8f;
    source.diffuseColor = diffuse;
    source.specularColor = specular;
    source.specularLobeParameters = lobe;
    source.sheenColor = sheenColor;
    source.sheenLobeParameters = sheenLobe;
    source.auxiliaryValues = aux;
    source.debugPath = "fit";
    source.error = 0.5f;

    {
        // No Fresnel parameters in the source; a sheen count of 0.
        data::FittingDataCopy copy(source, 2, 3, 3, 2, 1, 0);
        data::FittingData& d = copy.get();
        // A null pointer in the source stays null whatever count is passed for it.
        EXPECT_EQ(d.fresnelParameters, nullptr);
        // The last argument is the sheen count; at 0 both sheen pointers are null although the
        // source has both arrays.
        EXPECT_EQ(d.sheenColor, nullptr);
        EXPECT_EQ(d.sheenLobeParameters, nullptr);
        EXPECT_EQ(d.lobePenaltyValues, nullptr);  // the source has none
        ASSERT_NE(d.auxiliaryValues, nullptr);
        EXPECT_NE(d.auxiliaryValues, aux);
        EXPECT_EQ(d.auxiliaryValues[1], 6.0f);
        EXPECT_NE(d.specularLobeParameters, lobe);
        EXPECT_EQ(d.specularColor[2], 0.6f);
        EXPECT_EQ(d.normal[0], 0.6f);
        EXPECT_EQ(d.debugPath, "fit");
        EXPECT_EQ(d.error, 0.5f);
        // Written through the copy's pointers so that the checks after this block, once the copy
        // is destroyed, can show that the source's arrays and normal kept their values.
        d.specularLobeParameters[0] = 9.0f;
        d.diffuseColor[0] = 9.0f;
        d.normal[0] = 0.0f;
    }
    EXPECT_EQ(lobe[0], 0.25f);
    EXPECT_EQ(diffuse[0], 0.1f);
    EXPECT_EQ(source.normal[0], 0.6f);

    // The reverse case: a sheen count of 1 brings over the colour and the lobe, while a count of 0
    // for the auxiliary values leaves them null even though the source has them.
    data::FittingDataCopy withSheen(source, 2, 0, 3, 0, 0, 1);
    ASSERT_NE(withSheen.get().sheenColor, nullptr);
    EXPECT_EQ(withSheen.get().sheenColor[2], 3.0f);
    EXPECT_EQ(withSheen.get().sheenLobeParameters[0], 0.7f);
    EXPECT_EQ(withSheen.get().auxiliaryValues, nullptr);
}

}  // namespace
}  // namespace KORVELT::fitting::brdffitting
