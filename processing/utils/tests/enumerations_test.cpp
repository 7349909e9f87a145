/*
 * Pins the names and positions of the program's enumerations as seen through ov::SmartEnum. One
 * table looks up names by index across several enumerations, including indices outside their
 * lists, and a second test assigns names that are not listed, from several threads at once. The
 * index order is part of what is checked: inserting or reordering an enumerator changes the
 * expected rows.
 */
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
using RepresentationClass = ov::SmartEnum<axf::ERepresentationClassBase>;
using ResourceType = ov::SmartEnum<axf::EResourceTypeBase>;
using LocationType = ov::SmartEnum<axf::EResourceLocationTypeBase>;
using ModelType = ov::SmartEnum<KORVELT::brdf::EBrdfModelTypeBase>;
using ModelVariant = ov::SmartEnum<KORVELT::brdf::EBrdfModelVariantBase>;
using FresnelVariant = ov::SmartEnum<KORVELT::brdf::EFresnelVariantBase>;
using TransmissionVariant = ov::SmartEnum<KORVELT::brdf::ETransmissionVariantBase>;

// The name that assign(index) gives; empty for an unset value.
template <class E>
std::wstring nameOf(int index) {
    // The index is cast without a range check, so that assign() itself has to deal with -1 or an
    // index past the end. Such a value ends up unset and does not throw.
    E value;
    value.assign(static_cast<typename E::value_type>(index));
    // Checked for each row: a value is set exactly when it has a name.
    EXPECT_EQ(value.isSet(), !value.wstring().empty());
    return value.wstring();
}

TEST(ProgramEnumerations, NamesByIndex) {
    struct Row {
        const char* enumeration;
        int index;
        std::wstring name;  // empty: unset
        // The instantiations of nameOf share one signature, which lets a single table cover
        // enumerations of different types.
        std::wstring (*lookup)(int);
    };
    // Where a list's last name is followed by a row for the next index, the pair fixes the list's
    // length: severity 5 is "fatal" and 6 is unset, so a name appended there needs both rows
    // changed.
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
        {"representation class", 4, L"DodAzuze2", nameOf<RepresentationClass>},
        {"representation class", 8, L"TransmissiveLayered", nameOf<RepresentationClass>},
        {"representation class", 9, L"", nameOf<RepresentationClass>},
        {"resource type", 7, L"ColorAlpha", nameOf<ResourceType>},
        {"resource type", 9, L"SpecularAmount", nameOf<ResourceType>},
        {"resource type", 10, L"", nameOf<ResourceType>},
        {"location type", 1, L"InProgress", nameOf<LocationType>},
        {"location type", 3, L"File", nameOf<LocationType>},
        {"location type", 4, L"", nameOf<LocationType>},
        {"model type", 6, L"GGX", nameOf<ModelType>},
        {"model variant", 9, L"Ross2005", nameOf<ModelVariant>},
        {"model variant", 10, L"CpaEllens", nameOf<ModelVariant>},
        {"model variant", 11, L"", nameOf<ModelVariant>},
        {"fresnel variant", 4, L"Schlick1994ColoredNoSeparateF0", nameOf<FresnelVariant>},
        {"transmission variant", 1, L"DSPBR2020x", nameOf<TransmissionVariant>},
        {"transmission variant", 2, L"", nameOf<TransmissionVariant>},
    };
    for (const Row& row : rows) {
        // Names the enumeration and index in a failure, also for the check inside nameOf, which
        // otherwise shows no row.
        SCOPED_TRACE(testing::Message() << row.enumeration << " " << row.index);
        EXPECT_EQ(row.lookup(row.index), row.name);
    }
}

TEST(ProgramEnumerations, NamesOutsideTheListShareOneEntryOfValueN) {
    // Threads that meet the same new name at once all get the entry added first.
    std::vector<Flakes> seen(8);
    std::vector<std::thread> threads;
    // Each thread writes its own element, and the vector is not resized meanwhile, so the
    // references stay valid. What the threads share is the set of names behind the enumeration
    // type.
    for (Flakes& value : seen) threads.emplace_back([&value] { value.assign(std::wstring(L"CookTorrance_FSchlick")); });
    for (std::thread& t : threads) t.join();
    for (const Flakes& value : seen) {
        EXPECT_EQ(value, seen.front());
        // The flakes list has two names, at 0 and 1, so a name outside it gets the value 2, the
        // number of listed names.
        EXPECT_EQ(static_cast<int>(value.value()), 2);
        EXPECT_TRUE(value.isSetButUnknown());
        EXPECT_EQ(value.wstring(), L"CookTorrance_FSchlick");
    }
    Flakes other(std::wstring(L"Another"));
    // Both unlisted names carry the value 2 and still differ. Code that must tell them apart has
    // to compare the objects or their names, not value().
    EXPECT_NE(other, seen.front());
    EXPECT_EQ(static_cast<int>(other.value()), 2);
    // A listed name given as text resolves to its own enumerator and does not create an unlisted
    // entry.
    EXPECT_EQ(Flakes(std::wstring(L"ThetaFI")).value(), Flakes::value_type::ThetaFI);
}

}  // namespace
