// The value type of a file's colour-spec cache and the base of the colour specs: it
// remembers the file it was last cached in and the path of its ColorSpec node there.
#pragma once

#include <memory>
#include <string>

namespace axf {

class AxFFile;
class AxFColorSpecNode;

class AxFColorSpecCacheEntry : public std::enable_shared_from_this<AxFColorSpecCacheEntry> {
public:
    virtual ~AxFColorSpecCacheEntry() = default;

    void setNodeReference(AxFFile* file, const std::string& path) {
        file_ = file;
        path_ = path;
    }
    // Empties the path when `file` is the remembered file; the file pointer stays.
    void clearNodeReference(const AxFFile* file) {
        if (file == file_) path_.clear();
    }
    // The ColorSpec node at the remembered path when `file` is the remembered file.
    AxFColorSpecNode* getNode(const AxFFile* file) const;

    const AxFFile* getReferencedFile() const { return file_; }
    const std::string& getReferencedPath() const { return path_; }

private:
    AxFFile* file_ = nullptr;
    std::string path_;
};

}  // namespace axf
