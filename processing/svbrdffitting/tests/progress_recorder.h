// The step tests' progress listener is the shared recorder of every progress value and action text.
#pragma once

#include "processing/utils/tests/progress_recorder.h"

namespace KORVELT::fitting::svbrdffitting::test {

using ProgressRecorder = KORVELT::utils::test::ProgressRecorder;

}  // namespace KORVELT::fitting::svbrdffitting::test
