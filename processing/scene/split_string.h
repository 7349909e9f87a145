// The narrow text splitter: the maximal runs of characters between delimiters, in order.
#pragma once

#include <string>
#include <vector>

namespace KORVELT::utils {

// Leading, trailing and repeated delimiters give no empty tokens; no delimiters (or a null or
// empty set) give the whole text as one token, an empty text none.
std::vector<std::string> splitString(const std::string& text, const char* delimiters);

}  // namespace KORVELT::utils
