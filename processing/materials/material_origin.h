// Where a material list entry comes from: an AxF file as a whole, one material or the combined
// material of an AxF file, or a folder. Two entries stand for the same thing when their origins
// are equal.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/date_time/posix_time/ptime.hpp>

#include "axf/version.h"

namespace Libraries::Materials::Descriptor {

// Origins are always made as their concrete class and owned by a shared pointer of it, so the
// base needs no virtual destructor.
class MaterialOrigin {
public:
    virtual std::shared_ptr<MaterialOrigin> clone() const = 0;
    bool isEqual(const std::shared_ptr<MaterialOrigin>& other) const { return isEqual(other.get()); }
    virtual bool isEqual(const MaterialOrigin* other) const = 0;

    std::int32_t kind;

protected:
    explicit MaterialOrigin(std::int32_t kind) : kind(kind) {}
    MaterialOrigin(const MaterialOrigin&) = default;
    MaterialOrigin& operator=(const MaterialOrigin&) = default;
    ~MaterialOrigin() = default;
};

class FileOrigin : public MaterialOrigin {
public:
    using MaterialOrigin::isEqual;
    bool isEqual(const MaterialOrigin* other) const override;

    std::wstring path;
    boost::posix_time::ptime lastWriteTime;  // not-a-date-time until known

protected:
    FileOrigin(std::int32_t kind, std::wstring path);
    FileOrigin(const FileOrigin&) = default;
    ~FileOrigin() = default;
};

class AxFFileOrigin : public FileOrigin {
public:
    axf::AxFVersion version{-1, -1, -1};

protected:
    using FileOrigin::FileOrigin;
    AxFFileOrigin(const AxFFileOrigin&) = default;
    ~AxFFileOrigin() = default;
};

class AxFCatalogFileOrigin final : public AxFFileOrigin {
public:
    explicit AxFCatalogFileOrigin(std::wstring path);
    AxFCatalogFileOrigin(const AxFCatalogFileOrigin&) = default;
    std::shared_ptr<MaterialOrigin> clone() const override;
};

class AxFFileMaterialOrigin final : public AxFFileOrigin {
public:
    AxFFileMaterialOrigin(std::wstring path, std::string nodeName);
    AxFFileMaterialOrigin(const AxFFileMaterialOrigin&) = default;
    std::shared_ptr<MaterialOrigin> clone() const override;
    using FileOrigin::isEqual;
    bool isEqual(const MaterialOrigin* other) const override;

    std::string nodeName;
};

class AxFMultiLayeredFileOrigin final : public AxFFileOrigin {
public:
    AxFMultiLayeredFileOrigin(std::wstring path, std::string nodeName);
    AxFMultiLayeredFileOrigin(const AxFMultiLayeredFileOrigin&) = default;
    std::shared_ptr<MaterialOrigin> clone() const override;
    using FileOrigin::isEqual;
    bool isEqual(const MaterialOrigin* other) const override;

    std::string nodeName;
};

class FolderOrigin final : public FileOrigin {
public:
    explicit FolderOrigin(std::wstring path);
    FolderOrigin(const FolderOrigin&) = default;
    std::shared_ptr<MaterialOrigin> clone() const override;
};

}  // namespace Libraries::Materials::Descriptor
