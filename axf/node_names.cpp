/*
 * Converts node names between wide text and the escaped byte strings that are stored, and handles
 * the small texts around them: decimal index names, free names and path components. Names leave
 * through escapeNodeName and return through unescapeNodeName. indexToName and parseIndex are the
 * matching pair for numbers, and isIndexName tells whether a text has the form indexToName
 * produces.
 */
#include "axf/node_names.h"

#include "libs/base/string_conversion.h"
#include "processing/utils/text_conversion.h"

namespace axf {

std::string escapeNodeName(const std::wstring& name) {
    return KORVELT::utils::escapeCharacters(name, false, "\"*/:<>?\\|", {"$(", "."});
}

std::wstring unescapeNodeName(const std::string& stored) { return KORVELT::utils::unescapeCharacters(stored); }

std::string intToName(std::int32_t value) { return std::to_string(value); }

std::string indexToName(std::uint64_t index) { return std::to_string(index); }

bool isIndexName(const std::string& text) {
    // A leading zero is refused so that each index has one spelling: "0" passes, "07" does not.
    if (text.empty() || (text[0] == '0' && text.size() > 1)) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string makeUniqueName(const std::string& base, const std::set<std::string>& existing,
                           const std::string& separator) {
    if (existing.count(base) == 0) return base;
    for (std::uint64_t i = 1;; ++i) {
        // With "a" and "a_1" taken and separator "_", the second round returns "a_2".
        std::string candidate = base + separator + std::to_string(i);
        if (existing.count(candidate) == 0) return candidate;
    }
}

std::string makeUniqueNameAmong(const std::string& base, const std::vector<std::string>& existing,
                                const std::string& separator) {
    return makeUniqueName(base, std::set<std::string>(existing.begin(), existing.end()), separator);
}

void splitPath(const std::string& text, std::vector<std::string>& out) {
    out.clear();
    std::string::size_type begin = 0;
    while (begin < text.size()) {
        const auto end = text.find_first_of("/\\", begin);
        const auto stop = end == std::string::npos ? text.size() : end;
        if (stop > begin) out.push_back(text.substr(begin, stop - begin));
        // After the last component this lies past the end and stops the loop; "/a//b/" gives "a"
        // and "b".
        begin = stop + 1;
    }
}

std::uint64_t parseIndex(const std::string& text) { return ov::from_string<std::uint64_t>(text); }

std::optional<std::string> tryToWindows1252(const std::wstring& text) {
    std::string out;
    if (!KORVELT::utils::toLatin1(text, out, false)) return std::nullopt;
    return out;
}

std::wstring latin1ToWide(const std::string& text) { return ov::latin1_to_wstring(text); }

}  // namespace axf
