// The step tests' progress recorder: the processing library's test recorder.
#pragma once

#include "processing/utils/tests/progress_recorder.h"

namespace KORVELT::fitting::svbrdffitting::test {

using ProgressRecorder = KORVELT::utils::test::ProgressRecorder;

}  // namespace KORVELT::fitting::svbrdffitting::test
