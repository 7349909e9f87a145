// A file-path option that can hold a block of bytes instead of a path. Held bytes travel in the
// text form as a "data:application/octet-stream;base64," URI; a held path is read on demand and
// its contents kept until the path or the bytes change.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

#include "libs/options/path_option.h"

namespace ov::options {

class BinaryDataOption : public FilePathOption {
public:
    BinaryDataOption() = default;
    explicit BinaryDataOption(const std::set<path>& extensions);
    // Copies take the path or bytes and the configuration, never the cached file contents.
    BinaryDataOption(const BinaryDataOption& other);
    BinaryDataOption(BinaryDataOption&& other) noexcept;
    BinaryDataOption& operator=(const BinaryDataOption& other);
    BinaryDataOption& operator=(BinaryDataOption&& other) noexcept;

    // Held bytes: their metric size; else the path.
    LocalizableString getValue() const override;
    // A data URI sets bytes (refused when its payload is not base64); any other text is a path.
    bool tryAssign(const OptionNameValue& nameValue) override;
    bool tryAssign(const Option& other) override;
    OptionNameValue getNameValue() const override;
    bool hasValidValue() const override;
    bool isSameOption(const Option& other) const override;
    // The path test; two options holding bytes also compare the bytes.
    bool isSameValue(const Option& other) const override;
    // Clears held bytes; the path is stored only when the file-path rules allow it.
    void setPath(const path& p) override;

    // The held bytes, else the contents of the file at the path. Throws std::runtime_error
    // "missing data" without either, and "unable to open file ..." / "unable to read file ..."
    // when the file cannot be read. Safe to call from several threads at once.
    virtual std::vector<std::byte> getData() const;
    // Clears the path.
    virtual void setData(const std::vector<std::byte>& bytes);
    // Drops the held bytes and the cached file contents; the path stays.
    virtual void clearData();

private:
    mutable std::mutex cacheMutex;
    mutable std::optional<std::vector<std::byte>> cachedFileData;
    std::optional<std::vector<std::byte>> data;
};

}  // namespace ov::options
