#include "processing/utils/enumerations.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "processing/utils/log_severity.h"

namespace {

using Transmission = ov::SmartEnum<KORVELT::brdf::ETransmissionModelBase>;
using Flakes = ov::SmartEnum<KORVELT::brdf::EFlakesParametrizationBase>;
using Decoder = ov::SmartEnum<KORVELT::decode::EDecoderTypeBase>;
using Severity = ov::SmartEnum<base::logging::ESeverityBase>;

// The name that assign(index) gives; empty for an unset value.
template <class E>
std::wstring nameOf(int index) {
    E value;
    value.assign(static_cast<typename E::value_type>(index));
    EXPECT_EQ(value.isSet(), !value.wstring().empty());
    return value.wstring();
}

TEST(ProgramEnumerations, NamesByIndex) {
    struct Row {
        const char* enumeration;
        int index;
        std::wstring name;  // empty: unset
        std::wstring (*lookup)(int);
    };
    const Row rows[] = {
        {"severity", 0, L"trace", nameOf<Severity>},
        {"severity", 3, L"warning", nameOf<Severity>},
        {"severity", 5, L"fatal", nameOf<Severity>},
        {"severity", 6, L"", nameOf<Severity>},
        {"severity", -1, L"", nameOf<Severity>},
        {"transmission", 0, L"RefractiveDirac", nameOf<Transmission>},
        {"transmission", 1, L"NonRefractiveDirac", nameOf<Transmission>},
        {"transmission", 2, L"GGX", nameOf<Transmission>},
        {"transmission", 3, L"", nameOf<Transmission>},
        {"decoder", 0, L"CPUDecoder", nameOf<Decoder>},
        {"decoder", 1, L"OpenGL", nameOf<Decoder>},
        {"decoder", 2, L"", nameOf<Decoder>},
        {"flakes", 0, L"HalfDiffIsotropicNonreciprocal", nameOf<Flakes>},
        {"flakes", 1, L"ThetaFI", nameOf<Flakes>},
        {"flakes", 2, L"", nameOf<Flakes>},
        {"flakes", -7, L"", nameOf<Flakes>},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.enumeration << " " << row.index);
        EXPECT_EQ(row.lookup(row.index), row.name);
    }
}

TEST(ProgramEnumerations, NamesOutsideTheListShareOneEntryOfValueN) {
    // Threads that meet the same new name at once all get the entry added first.
    std::vector<Flakes> seen(8);
    std::vector<std::thread> threads;
    for (Flakes& value : seen) threads.emplace_back([&value] { value.assign(std::wstring(L"CookTorrance_FSchlick")); });
    for (std::thread& t : threads) t.join();
    for (const Flakes& value : seen) {
        EXPECT_EQ(value, seen.front());
        EXPECT_EQ(static_cast<int>(value.value()), 2);
        EXPECT_TRUE(value.isSetButUnknown());
        EXPECT_EQ(value.wstring(), L"CookTorrance_FSchlick");
    }
    Flakes other(std::wstring(L"Another"));
    EXPECT_NE(other, seen.front());
    EXPECT_EQ(static_cast<int>(other.value()), 2);
    EXPECT_EQ(Flakes(std::wstring(L"ThetaFI")).value(), Flakes::value_type::ThetaFI);
}

}  // namespace
