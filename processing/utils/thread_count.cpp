#include "processing/utils/thread_count.h"

#include <thread>

namespace KORVELT::utils {

ThreadCount::ThreadCount(unsigned count, int priority) : count_(count > 1 ? count : 1), priority_(priority) {}

ThreadCount ThreadCount::hardware() { return ThreadCount(std::thread::hardware_concurrency(), -5); }

}  // namespace KORVELT::utils
