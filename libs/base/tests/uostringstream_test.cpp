#include "libs/base/uostringstream.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>

namespace {

// A global locale that groups digits and uses a decimal comma, as de_DE does.
struct GermanLike : std::numpunct<wchar_t> {
    wchar_t do_decimal_point() const override { return L','; }
    wchar_t do_thousands_sep() const override { return L'.'; }
    std::string do_grouping() const override { return "\3"; }
};

TEST(UOStringStream, FormatsInTheClassicLocaleWhateverTheGlobalOneIs) {
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new GermanLike));
    base::UOStringStream stream;
    stream << 1234567 << L' ' << 2.5f;
    std::locale::global(previous);
    EXPECT_EQ(stream.str(), L"1234567 2.5");
}

}  // namespace
