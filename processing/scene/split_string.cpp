#include "processing/scene/split_string.h"

#include "libs/measurement/common/detail/text.h"

namespace KORVELT::utils {

// A narrow token is its own text: the per-token text conversion of the wide splitter has
// nothing to do here.
std::vector<std::string> splitString(const std::string& text, const char* delimiters) {
    return ov::measurement::detail::splitRuns(text, delimiters ? std::string(delimiters) : std::string());
}

}  // namespace KORVELT::utils
