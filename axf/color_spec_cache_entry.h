// The value type of a file's colour-spec cache and the base of the colour specs: it
// remembers the file it was last cached in and the path of its ColorSpec node there.
#pragma once

#include <mutex>
#include <string>

#include <boost/smart_ptr/enable_shared_from_this.hpp>

namespace axf {

class AxFFile;
class AxFColorSpecNode;

// The shared default specs are cached by every file that stores them, on any thread, so the
// file and path are guarded.
class AxFColorSpecCacheEntry : public boost::enable_shared_from_this<AxFColorSpecCacheEntry> {
public:
    AxFColorSpecCacheEntry() = default;
    AxFColorSpecCacheEntry(const AxFColorSpecCacheEntry&) = delete;
    AxFColorSpecCacheEntry& operator=(const AxFColorSpecCacheEntry&) = delete;
    virtual ~AxFColorSpecCacheEntry() = default;

    void setNodeReference(AxFFile* file, const std::string& path) {
        const std::lock_guard<std::mutex> lock(mutex_);
        file_ = file;
        path_ = path;
    }
    // Empties the path when `file` is the remembered file; the file pointer stays.
    void clearNodeReference(const AxFFile* file) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (file == file_) path_.clear();
    }
    // The ColorSpec node at the remembered path when `file` is the remembered file; null for
    // an emptied path.
    AxFColorSpecNode* getNode(const AxFFile* file) const;

    const AxFFile* getReferencedFile() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return file_;
    }
    std::string getReferencedPath() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return path_;
    }

private:
    mutable std::mutex mutex_;
    AxFFile* file_ = nullptr;
    std::string path_;
};

}  // namespace axf
