/*
 * Holds a path and decides which paths are acceptable by asking the file system. Typed input,
 * through setPath or another option, passes the virtual isValidPath, so the derived classes change
 * the rule by overriding that one method. Text input bypasses it and is stored unchecked. The
 * stored path is not checked again when files or the configuration change.
 */
#include "libs/options/path_option.h"

#include <algorithm>

#include "libs/base/string_conversion.h"

namespace ov::options {

namespace fs = std::filesystem;

namespace {

// Follows symbolic links; "not found" is an answer, every other failure throws.
fs::file_type kindAt(const fs::path& p) { return fs::status(p).type(); }

}  // namespace

LocalizableString PathOption::getValue() const { return LocalizableString(nullptr, pathText()); }

bool PathOption::tryAssign(const OptionNameValue& nameValue) {
    if (!namesThisOption(nameValue)) return false;
    // Through UTF-8: a path built from non-ASCII wide text would throw.
    value = fs::path(to_utf8(nameValue.value));
    return true;
}

bool PathOption::tryAssign(const Option& other) {
    const auto* o = dynamic_cast<const PathOption*>(&other);
    // Validated before setPath, which would clear the current path on an invalid one. An empty
    // source is refused as well, so this form cannot be used to pass on a cleared path.
    if (o == nullptr || !isSameOption(other) || !o->hasValidValue() || !isValidPath(o->getPath())) return false;
    setPath(o->getPath());
    return true;
}

OptionNameValue PathOption::getNameValue() const { return {getIdentifier(), pathText()}; }

bool PathOption::hasValidValue() const { return !value.empty(); }

bool PathOption::isSameValue(const Option& other) const {
    const auto* o = dynamic_cast<const PathOption*>(&other);
    // Compares the paths as written, without touching the file system: "a/./b" and "a/b" differ
    // even though they lead to the same place. Two empty paths are the same value.
    return o != nullptr && isSameOption(other) && getPath() == o->getPath();
}

void PathOption::setPath(const path& p) {
    if (isValidPath(p))
        value = p;
    else
        clearValue();
}

const PathOption::path& PathOption::getPath() const { return value; }

bool PathOption::isValidPath(const path& p) const {
    if (p.empty()) return false;
    const auto kind = kindAt(p);
    // A path where nothing exists yet is accepted so that it can name future output; devices,
    // sockets and the like are not.
    return kind == fs::file_type::not_found || kind == fs::file_type::regular || kind == fs::file_type::directory;
}

void PathOption::clearValue() { value.clear(); }

std::wstring PathOption::pathText() const {
    std::wstring text = from_utf8(value.string());
    std::replace(text.begin(), text.end(), L'\\', L'/');
    return text;
}

bool DirectoryPathOption::isValidPath(const path& p) const {
    if (p.empty()) return false;
    const auto kind = kindAt(p);
    return kind == fs::file_type::not_found || kind == fs::file_type::directory;
}

FilePathOption::FilePathOption() : allowAllExtensions(true) {}

// The list starts with this one set. Sets added later narrow the choice: {.png, .jpg} followed by
// {.png} leaves only ".png".
FilePathOption::FilePathOption(const std::set<path>& extensions) : allowAllExtensions(false), allowedExtensions{extensions} {}

// The restrictions are part of the identity, including the order of the sets. The inherited
// tryAssign and isSameValue call this override, so they refuse a file option configured
// differently.
bool FilePathOption::isSameOption(const Option& other) const {
    const auto* o = dynamic_cast<const FilePathOption*>(&other);
    return o != nullptr && Option::isSameOption(other) && o->allowedExtensions == allowedExtensions &&
           o->allowAllExtensions == allowAllExtensions && o->requireExistingFile == requireExistingFile;
}

void FilePathOption::addAllowedExtensions(const std::set<path>& extensions) { allowedExtensions.push_back(extensions); }

// With an empty list no extension is refused, even while allowAllExtensions is false.
void FilePathOption::clearAllowedExtensions() { allowedExtensions.clear(); }

const std::vector<std::set<FilePathOption::path>>& FilePathOption::getAllowedExtensions() const { return allowedExtensions; }

void FilePathOption::setAllowAllExtensions(bool allow) { allowAllExtensions = allow; }

bool FilePathOption::allowsAllExtensions() const { return allowAllExtensions; }

void FilePathOption::setRequireExistingFile(bool require) { requireExistingFile = require; }

bool FilePathOption::requiresExistingFile() const { return requireExistingFile; }

bool FilePathOption::isValidPath(const path& p) const {
    bool ok = !p.empty();
    if (!allowAllExtensions) {
        // The extension includes its dot, so "shot.png" is looked up as ".png" and the sets must
        // hold it in that form. A name that fails here is refused without a file-system query.
        const path extension = p.extension();
        for (const auto& set : allowedExtensions) ok = ok && set.count(extension) != 0;
    }
    if (!ok) return false;
    const auto kind = kindAt(p);
    if (requireExistingFile) return kind == fs::file_type::regular;
    return kind == fs::file_type::not_found || kind == fs::file_type::regular;
}

}  // namespace ov::options
