// The base of every processing object of the estimation: an optional folder for intermediate
// files and a debug level that shrinks by one per nesting level, so a parent of level k lets
// its children write down to depth k.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ov {
template <typename T>
class Image;
}

namespace KORVELT::translucency {

class ProcessingBase {
public:
    ProcessingBase() = default;
    virtual ~ProcessingBase() = default;

    // Stores folder and level; output is on, and the folder is created with its parents, when
    // the folder is not empty and the level positive. A folder that cannot be created throws
    // boost::filesystem::filesystem_error with folder, level and the flag already stored.
    virtual void setDebugOutput(const std::wstring& folder, int level);

    // The child writes into our folder / name (our folder itself for an empty name) at one
    // level less; nothing while our output is off.
    void forwardDebugOutput(ProcessingBase& child, const std::string& name) const;
    // An OpenEXR file in our folder; nothing while our output is off.
    void writeDebugImage(const ov::Image<float>& texture, const std::string& name) const;
    // The file `name` in our folder.
    std::wstring debugFilePath(const std::string& name) const;

    std::wstring debugFolder;
    bool debugEnabled = false;
    int debugLevel = 0;
};

// The debug-file suffix of data set `index`: nothing for the first, "_<index>" for the others.
std::string dataSetSuffix(std::size_t index);

// One value per line in the default notation at the given precision; std::runtime_error
// "Cannot open file <path> for writing" when the file cannot be opened.
void writeValueList(const std::vector<float>& values, const std::wstring& path, int precision);
void writeValueList(const std::vector<double>& values, const std::wstring& path, int precision);

}  // namespace KORVELT::translucency
