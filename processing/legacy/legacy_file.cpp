/*
 * Wraps the opening of a decoder's input file so that a std::exception from the path conversion,
 * the open or the callback ends in the same false result.
 */
#include "processing/legacy/legacy_file.h"

#include <exception>
#include <filesystem>
#include <fstream>
#include <locale>
#include <system_error>

#include "libs/base/string_conversion.h"

namespace KORVELT::legacy::btfdecode {

bool readLegacyFile(const std::wstring& path,
                    const std::function<void(std::istream&, const std::string& utf8Path)>& read) {
    try {
        const std::string utf8 = ov::to_utf8(path);
        // An ifstream opens a directory on Linux.
        std::error_code error;
        if (!std::filesystem::is_regular_file(std::filesystem::path(utf8), error)) return false;
        std::ifstream in(utf8, std::ios::binary);
        if (!in) return false;
        // Set before `read` runs, so formatted number input expects '.' as decimal point whatever
        // the global locale is.
        in.imbue(std::locale::classic());
        read(in, utf8);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace KORVELT::legacy::btfdecode
