/*
 * Runs a table of texts through splitString and pins its rules: each character of the delimiter
 * string separates on its own, runs of them yield no empty tokens, and an empty or null delimiter
 * string leaves the text whole.
 */
#include "processing/scene/split_string.h"

#include <gtest/gtest.h>

namespace {

using V = std::vector<std::string>;

TEST(SplitString, RunsBetweenDelimiters) {
    struct Row {
        std::string text;
        const char* delimiters;
        V tokens;
    };
    const Row rows[] = {
        {"  a  b\n\nc ", " \n", {"a", "b", "c"}},
        {"", " \n", {}},
        {" \n \n", " \n", {}},
        {"abc", "x", {"abc"}},
        {"a b", "", {"a b"}},
        {"a b", nullptr, {"a b"}},
        {"1.5,,2;3", ",;", {"1.5", "2", "3"}},
        // Bytes above 0x7f are ordinary characters.
        {"\xe4\xf6 \xfc", " ", {"\xe4\xf6", "\xfc"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(KORVELT::utils::splitString(row.text, row.delimiters), row.tokens);
    }
}

}  // namespace
