#include "processing/scene/progress_counter.h"

#include "processing/utils/progress.h"

namespace KORVELT::utils {

void ProgressCounter::increment() {
    if (count < total) ++count;
    if (listener == nullptr) return;
    listener->setProgress(total == 0 ? 1.0 : static_cast<double>(count) / static_cast<double>(total));
}

}  // namespace KORVELT::utils
