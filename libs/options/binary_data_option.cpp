/*
 * Keeps an option's value either as bytes in memory or as a path, and turns both into text and
 * back. The setters clear one form before storing the other, and readers look at the held bytes
 * first. File contents are loaded on the first getData call and kept in a cache guarded by
 * cacheMutex; whatever replaces the path or the bytes also drops that cache.
 */
#include "libs/options/binary_data_option.h"

#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string_view>

#include "libs/base/base64.h"
#include "libs/base/localizable_string.h"
#include "libs/base/regular_file.h"
#include "libs/base/string_conversion.h"

namespace ov::options {

namespace {

constexpr std::wstring_view kDataUriPrefix = L"data:application/octet-stream;base64,";
constexpr std::size_t kChunkSize = 102400;

// Closes the descriptor on every way out of the scope, exceptions included. Copying is deleted
// because two owners would close the same number twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd(fd) {}
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd; }

private:
    int fd;
};

std::vector<std::byte> readWholeFile(const std::filesystem::path& p) {
    // Only a regular file has contents to give, and a FIFO must not make the open wait.
    FileDescriptor file(ov::openRegularFile(p.c_str()));
    if (file.get() < 0) throw std::runtime_error("unable to open file " + p.string());

    std::vector<std::byte> bytes;
    for (;;) {
        const std::size_t used = bytes.size();
        // The buffer grows by a full chunk before each read and is then cut back to what arrived,
        // so short reads are fine. A file of 250000 bytes can arrive as 102400, 102400 and 45200;
        // the next read gives 0, which marks the end.
        bytes.resize(used + kChunkSize);
        ssize_t got;
        // A signal can interrupt the read before any data arrives; that is no error, so the read
        // is repeated.
        do {
            got = ::read(file.get(), bytes.data() + used, kChunkSize);
        } while (got < 0 && errno == EINTR);
        if (got < 0) throw std::runtime_error("unable to read file " + p.string());
        bytes.resize(used + static_cast<std::size_t>(got));
        if (got == 0) return bytes;
    }
}

}  // namespace

BinaryDataOption::BinaryDataOption(const std::set<path>& extensions) : FilePathOption(extensions) {}

// Written out because std::mutex can be neither copied nor moved: the new option gets its own
// mutex and an empty cache.
BinaryDataOption::BinaryDataOption(const BinaryDataOption& other) : FilePathOption(other), data(other.data) {}

BinaryDataOption::BinaryDataOption(BinaryDataOption&& other) noexcept
    : FilePathOption(std::move(other)), data(std::move(other.data)) {}

BinaryDataOption& BinaryDataOption::operator=(const BinaryDataOption& other) {
    if (this == &other) return *this;
    FilePathOption::operator=(other);
    {
        // The cache belongs to the path held before the assignment and must not be served for the
        // new one.
        std::lock_guard lock(cacheMutex);
        cachedFileData.reset();
    }
    data = other.data;
    return *this;
}

BinaryDataOption& BinaryDataOption::operator=(BinaryDataOption&& other) noexcept {
    if (this == &other) return *this;
    FilePathOption::operator=(std::move(other));
    {
        std::lock_guard lock(cacheMutex);
        cachedFileData.reset();
    }
    data = std::move(other.data);
    return *this;
}

LocalizableString BinaryDataOption::getValue() const {
    if (data) return metric_string_from_bytesize(data->size());
    return FilePathOption::getValue();
}

bool BinaryDataOption::tryAssign(const OptionNameValue& nameValue) {
    if (!namesThisOption(nameValue)) return false;
    const std::wstring& text = nameValue.value;
    if (text.compare(0, kDataUriPrefix.size(), kDataUriPrefix) == 0) {
        auto bytes = decode_base64_to_bytes(to_plain_ascii_string(text.substr(kDataUriPrefix.size()), '?'));
        // Refused before anything is changed, so a bad payload leaves the current value in place.
        if (!bytes) return false;
        setData(*bytes);
        return true;
    }
    // Held bytes would take precedence over the path, so they go first; they stay cleared even if
    // the text is then refused as a path.
    clearData();
    return FilePathOption::tryAssign(nameValue);
}

bool BinaryDataOption::tryAssign(const Option& other) {
    const auto* o = dynamic_cast<const BinaryDataOption*>(&other);
    if (o == nullptr || !isSameOption(other) || !o->hasValidValue()) return false;
    // With an empty path, hasValidValue guarantees held bytes, so getData in the other branch does
    // not read a file.
    if (!o->getPath().empty())
        setPath(o->getPath());
    else
        setData(o->getData());
    return true;
}

OptionNameValue BinaryDataOption::getNameValue() const {
    if (!data) {
        // Separators are written as '/', so a relative path such as "data:application\octet-stream;base64,…"
        // would come back as bytes: "./" keeps it a path to the same file.
        OptionNameValue written = FilePathOption::getNameValue();
        if (written.value.compare(0, kDataUriPrefix.size(), kDataUriPrefix) == 0) written.value.insert(0, L"./");
        return written;
    }
    const std::string encoded = encode_base64(*data);
    std::wstring value(kDataUriPrefix);
    value.append(encoded.begin(), encoded.end());
    return {getIdentifier(), value};
}

bool BinaryDataOption::hasValidValue() const { return !getPath().empty() || data.has_value(); }

bool BinaryDataOption::isSameOption(const Option& other) const {
    return dynamic_cast<const BinaryDataOption*>(&other) != nullptr && FilePathOption::isSameOption(other);
}

bool BinaryDataOption::isSameValue(const Option& other) const {
    if (!FilePathOption::isSameValue(other)) return false;
    const auto& o = dynamic_cast<const BinaryDataOption&>(other);
    // Two options without bytes compare equal here; one with bytes, even zero of them, differs
    // from one without.
    return data == o.data;
}

void BinaryDataOption::setPath(const path& p) {
    clearData();
    clearValue();
    FilePathOption::setPath(p);
}

std::vector<std::byte> BinaryDataOption::getData() const {
    if (data) return *data;
    if (getPath().empty()) throw std::runtime_error("missing data");

    std::unique_lock lock(cacheMutex);
    if (!cachedFileData) {
        // The file is read outside the lock; a path changed during the read is loaded again.
        std::optional<path> loaded;
        // At least two passes: the first reads the file, the next confirms that the path is still
        // the same. If it changed from A to B during the read, B is read as well. The loop ends
        // with the lock held, so the copy returned below is made under it. If the read throws, the
        // lock is already released and nothing is stored.
        for (;;) {
            const path current = getPath();
            if (loaded && *loaded == current && cachedFileData) break;
            loaded = current;
            lock.unlock();
            auto bytes = readWholeFile(current);
            lock.lock();
            cachedFileData = std::move(bytes);
        }
    }
    return *cachedFileData;
}

void BinaryDataOption::setData(const std::vector<std::byte>& bytes) {
    clearData();
    clearValue();
    data = bytes;
}

void BinaryDataOption::clearData() {
    {
        std::lock_guard lock(cacheMutex);
        cachedFileData.reset();
    }
    data.reset();
}

}  // namespace ov::options
