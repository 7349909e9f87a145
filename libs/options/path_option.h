// Options whose value is a file-system path: any path, a folder, or a file restricted to
// extensions and, optionally, to files that exist. Validity asks the file system, so a path
// valid on one machine need not be on another.
#pragma once

#include <filesystem>
#include <set>
#include <vector>

#include "libs/options/option.h"

namespace ov::options {

class PathOption : public Option {
public:
    using path = std::filesystem::path;

    PathOption() = default;

    // The path with every backslash replaced by a slash.
    LocalizableString getValue() const override;
    // Takes the text as it is, without validation.
    bool tryAssign(const OptionNameValue& nameValue) override;
    bool tryAssign(const Option& other) override;
    OptionNameValue getNameValue() const override;
    bool hasValidValue() const override;
    bool isSameValue(const Option& other) const override;

    // Stores `p` when isValidPath holds, else clears the path.
    virtual void setPath(const path& p);
    virtual const path& getPath() const;

protected:
    // Non-empty, and nothing exists there or it is a regular file or a folder. File-system
    // failures other than "not found" throw std::filesystem::filesystem_error.
    virtual bool isValidPath(const path& p) const;
    virtual void clearValue();

    std::wstring pathText() const;

private:
    path value;
};

class DirectoryPathOption : public PathOption {
protected:
    bool isValidPath(const path& p) const override;
};

class FilePathOption : public PathOption {
public:
    // Allows every extension.
    FilePathOption();
    explicit FilePathOption(const std::set<path>& extensions);

    bool isSameOption(const Option& other) const override;

    // The extension of a valid path is an element of every set of the list.
    virtual void addAllowedExtensions(const std::set<path>& extensions);
    virtual void clearAllowedExtensions();
    virtual const std::vector<std::set<path>>& getAllowedExtensions() const;
    virtual void setAllowAllExtensions(bool allow);
    virtual bool allowsAllExtensions() const;
    virtual void setRequireExistingFile(bool require);
    virtual bool requiresExistingFile() const;

protected:
    bool isValidPath(const path& p) const override;

private:
    bool allowAllExtensions;
    std::vector<std::set<path>> allowedExtensions;
    bool requireExistingFile = false;
};

}  // namespace ov::options
