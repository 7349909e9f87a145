/*
 * Takes text files apart for the CSV importers: forEachLine delivers the lines, splitAt cuts them
 * into fields, and the two parse functions turn the start of a field into a number. The functions
 * share no state. A file that does not open is reported by false, a malformed number by an
 * exception.
 */
#include "processing/import/csv_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "libs/base/regular_file.h"
#include "libs/base/string_conversion.h"
#include "processing/import/import_helpers.h"
#include "processing/metadata/definition_sets.h"
#include "processing/utils/text_conversion.h"

namespace KORVELT::import {

bool forEachLine(const std::wstring& path, const std::function<bool(const std::wstring&)>& handle) {
    const int fd = ov::openRegularFile(ov::to_utf8(path).c_str());
    if (fd < 0) return false;
    std::FILE* file = ::fdopen(fd, "rb");
    // Only a successful fdopen takes over the descriptor; after a failure it still has to be
    // closed here.
    if (file == nullptr) {
        ::close(fd);
        return false;
    }
    // Frees the line buffer and closes the file on every way out, including an exception from
    // `handle`.
    struct Closer {
        std::FILE* file;
        char* line = nullptr;
        ~Closer() {
            std::free(line);
            std::fclose(file);
        }
    } closer{file};
    std::size_t capacity = 0;
    for (bool first = true;; first = false) {
        const ssize_t length = ::getline(&closer.line, &capacity, file);
        if (length < 0) return true;
        std::string bytes(closer.line, static_cast<std::size_t>(length));
        // A spreadsheet's "CSV UTF-8" export begins with a byte-order mark.
        if (first && bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
        // The LF goes first, since the CR stands before it; a last line without LF is kept whole.
        if (!bytes.empty() && bytes.back() == '\n') bytes.pop_back();
        if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
        // A stop by the handler still gives true.
        if (!handle(ov::current_locale_to_wstring(bytes))) return true;
    }
}

std::vector<std::wstring> splitAt(const std::wstring& text, const wchar_t* separators) {
    std::vector<std::wstring> fields;
    std::size_t start = 0;
    for (;;) {
        // "a,,b" gives "a", "" and "b", "a," gives "a" and "", and an empty text gives one empty
        // field.
        const std::size_t end = text.find_first_of(separators, start);
        fields.push_back(text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
        if (end == std::wstring::npos) return fields;
        start = end + 1;
    }
}

float parseFloatPrefix(const std::wstring& text) {
    float value = 0.0f;
    const ov::detail::from_string_result result = parseFloat(text, value);
    if (result.ec != std::errc{}) throwWideNumberFormatError<float>(static_cast<int>(result.ec), text);
    return value;
}

float parseFinitePrefix(const std::wstring& text, const std::wstring& place) {
    return utils::requireFinite(parseFloatPrefix(text), text, place);
}

}  // namespace KORVELT::import
