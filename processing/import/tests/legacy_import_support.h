// What the CPA and BTF importer tests share: log capture on the processing loggers, wide paths,
// the measurement header the car-paint converter needs, and the front-end check of the
// single-file importers.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "libs/base/string_conversion.h"
#include "libs/base/tests/temp_folder.h"
#include "processing/utils/logging.h"
#include "processing/utils/tests/log_capture.h"

namespace KORVELT::import::test {

// The processing loggers switch the logging core off when the first of them is made; that has
// to happen before a capture switches it on.
class LogCapture : public utils::test::LogCapture {
public:
    explicit LogCapture(const wchar_t* channel) : utils::test::LogCapture((utils::loggingCore(), channel)) {}
};

inline std::wstring wide(const std::filesystem::path& path) { return ov::from_utf8(path.string()); }

// A header that names the material "M1" and describes one camera.
inline const std::string kCarPaintHeader =
    "<header zoom=\"9\"><meta><entry name=\"Name\" value=\"M1\"/>"
    "<entry name=\"MeasDate\" value=\"2024-01-02T03:04:05\"/></meta>"
    "<cameras><camera id=\"0\"><physical><setting name=\"SensorWidth\" value=\"4096\"/></physical>"
    "<calib3d><zoom zoom=\"9\"><intrinsic>1 0 0 0 1 0 0 0 1</intrinsic><translation>0 0 10</translation>"
    "<rotation x=\"0\" y=\"0\" z=\"0\"/></zoom></calib3d></camera></cameras></header>";

struct FrontEndCase {
    const char* what;
    std::filesystem::path path;
    const wchar_t* source;  // the source's name, null for none
};

// One source named by the stem over the path as given, with the count set, or no source, the
// count untouched and the error naming the absolute path with Boost's quoting.
template <class FrontEnd, class Source>
void checkFrontEnd(const std::vector<FrontEndCase>& cases) {
    for (const FrontEndCase& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log(L"import");
        FrontEnd front;
        std::size_t count = 7;
        const auto sources = front.getMaterialSources(wide(c.path), nullptr, nullptr, &count);
        if (c.source != nullptr) {
            ASSERT_EQ(sources.size(), 1u);
            EXPECT_EQ(count, 1u);
            EXPECT_EQ(sources.front()->getName(), c.source);
            const auto* source = dynamic_cast<const Source*>(sources.front().get());
            ASSERT_NE(source, nullptr);
            EXPECT_EQ(source->path, wide(c.path));
            EXPECT_TRUE(source->acceptsSettings(*source));
            EXPECT_TRUE(log.lines().empty()) << log.dump();
        } else {
            EXPECT_TRUE(sources.empty());
            EXPECT_EQ(count, 7u) << "the count is not touched";
            std::wstring quoted = L"\"";
            for (const wchar_t ch : wide(std::filesystem::absolute(c.path))) {
                if (ch == L'"' || ch == L'&') quoted += L'&';
                quoted += ch;
            }
            EXPECT_TRUE(log.has(L"error", L"Path " + quoted + L"\" is not a valid file")) << log.dump();
            EXPECT_EQ(log.lines().size(), 1u) << log.dump();
        }
    }
}

}  // namespace KORVELT::import::test
