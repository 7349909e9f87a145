// GL tests run on one surfaceless Mesa context that a GoogleTest global environment makes current
// on the main thread before the first test and keeps until the process ends. A test fixture
// derived from GLTest fails when no context could be made and CI is set, and skips with the
// reason elsewhere.
#pragma once

#include <string>

#include <gtest/gtest.h>

namespace KORVELT::quenvo::test_support {

// Makes a surfaceless Mesa context current on this thread for good (the environment's set-up;
// also for benchmark programs). Empty on success, otherwise the step that failed.
std::string makeSurfacelessContextCurrent();

// Empty when the context is current; otherwise why it could not be made.
const std::string& glContextFailure();

class GLTest : public ::testing::Test {
protected:
    void SetUp() override;
};

}  // namespace KORVELT::quenvo::test_support
