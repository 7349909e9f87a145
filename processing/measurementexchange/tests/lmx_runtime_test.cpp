/*
 * Tests the runtime support for the XML binding: the date-time value with its parser and
 * formatter, the file reader and the error texts. Date-times are compared field by field through
 * the fields helper. Their offset is the number of minutes to add to the local time to reach UTC,
 * so its sign is the reverse of the one in the text. Parsing keeps the local fields and the
 * offset, while formatting applies the offset and writes UTC.
 */
#include "processing/measurementexchange/lmx_runtime.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "libs/base/tests/temp_folder.h"
#include "processing/measurementexchange/detail/xs_datetime.h"
#include "processing/measurementexchange/tests/date_time_fields.h"

namespace lmx {
namespace {

using cxf_test::fields;

TEST(CDateTimeTest, DefaultIsTheEpochInUtc) {
    EXPECT_EQ(c_datetime{}, fields(1970, 1, 1, 0, 0, 0.0f, 0));
    c_datetime zoned;
    zoned.set_offset(1, 0);
    EXPECT_EQ(zoned.offset, -60) << "an hour ahead of UTC is reached by taking 60 minutes away";
    // Setting zero after an hour shows that set_offset replaces the earlier offset and does not
    // add to it.
    zoned.set_offset(0, 0);
    EXPECT_EQ(zoned.offset, 0);
}

TEST(CDateTimeTest, ReadsXsDateTimeTexts) {
    struct Row {
        const wchar_t* text;
        std::optional<c_datetime> expected;
    };
    // "-05:30" becomes 5 * 60 + 30 = 330, and a text without a zone reads like one with "Z".
    // Offsets end at 14:00, so +14:30 is refused. The literal 59.9999999f rounds to 60.0f, so that
    // row expects 60 seconds, whereas a text that spells out ":60" has no value.
    const Row rows[] = {
        {L"2021-03-04T05:06:07.5Z", fields(2021, 3, 4, 5, 6, 7.5f, 0)},
        {L"2021-03-04T05:06:07+01:00", fields(2021, 3, 4, 5, 6, 7.0f, -60)},
        {L"2021-03-04T05:06:07-05:30", fields(2021, 3, 4, 5, 6, 7.0f, 330)},
        {L"2021-03-04T05:06:07.1234567Z", fields(2021, 3, 4, 5, 6, 7.1234567f, 0)},
        {L"2021-03-04T05:06:07", fields(2021, 3, 4, 5, 6, 7.0f, 0)},
        {L" \n2021-03-04T05:06:07Z\t", fields(2021, 3, 4, 5, 6, 7.0f, 0)},
        {L"2020-02-29T23:59:59.9999999Z", fields(2020, 2, 29, 23, 59, 59.9999999f, 0)},
        {L"2021-03-04T05:06:07+14:00", fields(2021, 3, 4, 5, 6, 7.0f, -840)},
        // What does not parse or lies out of range reads as no value (the default).
        {L"2021-02-29T00:00:00Z", std::nullopt},
        {L"2021-13-01T00:00:00Z", std::nullopt},
        {L"2021-03-32T00:00:00Z", std::nullopt},
        {L"2021-00-10T00:00:00Z", std::nullopt},
        {L"2021-03-04T24:00:00Z", std::nullopt},
        {L"2021-03-04T05:60:00Z", std::nullopt},
        {L"2021-03-04T05:06:60Z", std::nullopt},
        {L"2021-03-04T05:06:07+14:30", std::nullopt},
        {L"2021-03-04T05:06:07+01", std::nullopt},
        {L"2021-03-04T05:06:07.Z", std::nullopt},
        {L"2021-3-4T05:06:07Z", std::nullopt},
        {L"2021-03-04 05:06:07Z", std::nullopt},
        {L"2021-03-04T05:06:07Zjunk", std::nullopt},
        {L"NaN", std::nullopt},
        {L"", std::nullopt},
    };
    for (const Row& row : rows) {
        // Streaming the text as a path prints it in quotes, so an empty row is still visible in
        // the failure message.
        EXPECT_EQ(detail::parseDateTime(row.text), row.expected) << std::filesystem::path(row.text);
    }
}

TEST(CDateTimeTest, WritesTheInstantInUtc) {
    struct Row {
        c_datetime value;
        std::optional<std::string> expected;
    };
    // Adding the offset can move the date: 00:30 on 1 January with -60 becomes 23:30 on 31
    // December of the year before. The fraction shows the stored float, and the float nearest to
    // 7.1234567 is about 7.1234565. Fields that form no real date, and seconds that are negative,
    // infinite or NaN, give no text.
    const Row rows[] = {
        {c_datetime{}, "1970-01-01T00:00:00Z"},
        {fields(2021, 3, 4, 5, 6, 7.5f, -60), "2021-03-04T04:06:07.5Z"},
        {fields(2021, 1, 1, 0, 30, 0.25f, -60), "2020-12-31T23:30:00.25Z"},
        {fields(2020, 12, 31, 23, 30, 0.0f, 60), "2021-01-01T00:30:00Z"},
        {fields(2021, 3, 4, 5, 6, 7.1234567f, 0), "2021-03-04T05:06:07.1234565Z"},
        // 59.99999999 is 60 as a float: the minute carries.
        {fields(2021, 12, 31, 23, 59, 59.99999999f, 0), "2022-01-01T00:00:00Z"},
        {fields(2021, 13, 1, 0, 0, 0.0f, 0), std::nullopt},
        {fields(2021, 2, 29, 0, 0, 0.0f, 0), std::nullopt},
        {fields(2021, 3, 4, 5, 6, std::numeric_limits<float>::quiet_NaN(), 0), std::nullopt},
        {fields(2021, 3, 4, 5, 6, std::numeric_limits<float>::infinity(), 0), std::nullopt},
        {fields(2021, 3, 4, 5, 6, -1.0f, 0), std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(detail::formatDateTime(row.value), row.expected) << row.expected.value_or("(none)");
    }
}

TEST(CDateTimeTest, WrittenSecondsReadBackAsTheSameFloat) {
    // The edge values rule out a fixed short fraction: 3e-9 needs at least nine decimals, or it
    // would read back as 0. 59.999996f is the largest float below 60 and must not be rounded up
    // into the next minute.
    for (const float seconds : {0.0f, 0.1f, 7.5f, 7.1234567f, 30.0000001f, 59.999996f, 1e-7f, 3e-9f}) {
        const auto text = detail::formatDateTime(fields(2021, 3, 4, 5, 6, seconds, 0));
        ASSERT_TRUE(text.has_value()) << seconds;
        // Widening char by char is enough because the written text is plain ASCII.
        const auto read = detail::parseDateTime(std::wstring(text->begin(), text->end()));
        ASSERT_TRUE(read.has_value()) << *text;
        EXPECT_EQ(read->seconds, seconds) << *text;
    }
}

TEST(CXmlReaderFileTest, OpensRegularFilesWithinTheLimitOnly) {
    ov::test::TempFolder folder;
    // The explicit length of 9 keeps the embedded NUL and the four characters after it; without it
    // the string would end after "<x/>". The bytes must come back whole, not cut at the NUL.
    const auto file = folder.write("a.cxf", std::string("<x/>\0tail", 9));
    const c_xml_reader_file regular(file.wstring());
    EXPECT_TRUE(regular.is_open());
    EXPECT_EQ(regular.bytes(), std::string("<x/>\0tail", 9));

    // A missing file, a directory and an empty path all report the same error.
    EXPECT_EQ(c_xml_reader_file((folder / "missing.cxf").wstring()).error(), ELMX_NO_FILE);
    EXPECT_EQ(c_xml_reader_file(folder.path().wstring()).error(), ELMX_NO_FILE);
    EXPECT_EQ(c_xml_reader_file(L"").error(), ELMX_NO_FILE);

    // A sparse file costs no disk space.
    const auto large = folder / "large.cxf";
    // One byte over the limit, the smallest size that has to be refused.
    std::filesystem::resize_file(folder.write("large.cxf", ""), c_xml_reader_file::kMaxFileSize + 1);
    const c_xml_reader_file oversized(large.wstring());
    EXPECT_FALSE(oversized.is_open());
    EXPECT_EQ(oversized.error(), ELMX_FILE_TOO_LARGE);
    EXPECT_TRUE(oversized.bytes().empty());
}

TEST(CXmlReaderFileTest, NonAsciiPathsAreUtf8OnDisk) {
    ov::test::TempFolder folder;
    // The literal is split after \xBC because the following "be" are hex digits and would be read
    // as part of the escape. The file is created under UTF-8 bytes and opened below through the
    // wide spelling of the same name.
    folder.write("\xC3\xBC" "ber-\xE6\xB8\xAC.cxf", "<x/>");
    const std::wstring path = folder.path().wstring() + L"/\u00FCber-\u6E2C.cxf";
    EXPECT_TRUE(c_xml_reader_file(path).is_open());
}

TEST(ErrorDescriptionTest, EveryCodeHasItsOwnText) {
    std::set<std::string> texts;
    // Relies on the codes running without gaps from ELMX_OK, which is 0, to ELMX_WRITE_FAILED. The
    // set drops repeated texts, so two codes sharing one would leave it too small. A code added
    // after the last one needs both bounds moved.
    for (int code = ELMX_OK; code <= ELMX_WRITE_FAILED; ++code) {
        texts.insert(get_error_description(static_cast<elmx_error>(code)));
    }
    EXPECT_EQ(texts.size(), static_cast<std::size_t>(ELMX_WRITE_FAILED) + 1);
    EXPECT_EQ(get_error_description(static_cast<elmx_error>(99)), "unknown error");
}

}  // namespace
}  // namespace lmx
