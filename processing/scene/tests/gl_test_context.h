// GL tests run on one surfaceless Mesa context that a GoogleTest global environment makes current
// on the main thread before the first test and keeps until the process ends. A test fixture
// derived from GLTest fails when no context could be made and CI is set, and skips with the
// reason elsewhere.
#pragma once

#include <string>

#include <gtest/gtest.h>

namespace KORVELT::quenvo::test_support {

// Empty when the context is current; otherwise why it could not be made.
const std::string& glContextFailure();

// Makes a surfaceless llvmpipe context current on this thread (what the test environment does;
// also for the benchmarks). Empty on success, else the step that failed.
std::string makeGLContextCurrent();

class GLTest : public ::testing::Test {
protected:
    void SetUp() override;
};

}  // namespace KORVELT::quenvo::test_support
