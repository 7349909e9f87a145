/*
 * Keeps the debug-output state of a processing object and writes its debug images, and writes
 * lists of numbers as text. setDebugOutput settles once whether output is on; forwardDebugOutput
 * and writeDebugImage then test just that flag, so a folder or level assigned directly to the
 * fields does not switch output on or off. Paths are held as wide strings and become UTF-8 where
 * boost or a stream takes them.
 */
#include "processing/translucency/processing_base.h"

#include <fstream>
#include <locale>
#include <stdexcept>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include "libs/base/string_conversion.h"
#include "libs/image/image.h"
#include "processing/utils/exr_texture.h"
#include "processing/utils/logging.h"

namespace KORVELT::translucency {

namespace {

// Wide paths go through UTF-8: a path built from a wide string with non-ASCII would throw.
std::wstring appendElement(const std::wstring& folder, const std::string& name) {
    return ov::from_utf8((boost::filesystem::path(ov::to_utf8(folder)) / boost::filesystem::path(name)).string());
}

template <typename T>
void writeValues(const std::vector<T>& values, const std::wstring& path, int precision) {
    const std::string narrow = ov::to_utf8(path);
    std::ofstream out(narrow, std::ios::out | std::ios::trunc);
    if (!out) throw std::runtime_error("Cannot open file " + narrow + " for writing");
    // The classic locale keeps the decimal sign a point and leaves out digit grouping, whatever
    // global locale the program has set.
    out.imbue(std::locale::classic());
    out.precision(precision);
    for (T value : values) out << value << std::endl;
}

}  // namespace

void ProcessingBase::setDebugOutput(const std::wstring& folder, int level) {
    if (&folder != &debugFolder) debugFolder = folder;
    debugLevel = level;
    if (!debugFolder.empty() && level > 0) {
        debugEnabled = true;
        boost::filesystem::create_directories(boost::filesystem::path(ov::to_utf8(debugFolder)));
    } else {
        debugEnabled = false;
    }
}

void ProcessingBase::forwardDebugOutput(ProcessingBase& child, const std::string& name) const {
    if (!debugEnabled) return;
    // The level runs out by itself: a parent at level 2 gives its child 1, which still writes, and
    // that child passes on 0, for which setDebugOutput turns output off. The call is virtual, so a
    // child that overrides it can pass the setting further down.
    child.setDebugOutput(name.empty() ? debugFolder : appendElement(debugFolder, name), debugLevel - 1);
}

void ProcessingBase::writeDebugImage(const ov::Image<float>& texture, const std::string& name) const {
    if (!debugEnabled) return;
    const std::wstring path = debugFilePath(name);
    // The writer reports some failures by its result alone; a lost debug image should be seen.
    if (!utils::writeTextureOpenEXR(path, texture, utils::ExrHeaderAttributes{}, true))
        BOOST_LOG_SEV(utils::globalLogger(), utils::logSeverity(3)) << L"Cannot write debug image " + path;
}

std::wstring ProcessingBase::debugFilePath(const std::string& name) const { return appendElement(debugFolder, name); }

std::string dataSetSuffix(std::size_t index) { return index == 0 ? std::string() : "_" + std::to_string(index); }

void writeValueList(const std::vector<float>& values, const std::wstring& path, int precision) {
    writeValues(values, path, precision);
}

void writeValueList(const std::vector<double>& values, const std::wstring& path, int precision) {
    writeValues(values, path, precision);
}

}  // namespace KORVELT::translucency
