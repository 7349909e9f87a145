// The processing library's user-facing exceptions: a wide message composed once, at
// construction, from a table of texts selected by a code and filled with paths and names; the
// narrow what() text is that message narrowed unit by unit. Other subsystems add coded
// exceptions on the same UserException template.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

namespace boost::filesystem {
class filesystem_error;
}

namespace Libraries::Basics {

// UTF-8 to wide text; text that is not valid UTF-8 is read as Latin-1 instead, so this never
// fails.
std::wstring utf8ToWString(const std::string& utf8);

}  // namespace Libraries::Basics

namespace Libraries::Basics::Exceptions {

class Exception : public std::exception {
public:
    Exception() = default;

    const char* what() const noexcept override { return whatText.c_str(); }

    const std::wstring& getMessage() const { return message; }
    const std::wstring& getDetail() const { return detail; }

    // The narrow text keeps UTF-16 units up to 255 as bytes and writes "?" for every other.
    void setMessage(const std::wstring& text);
    void setDetail(const std::string& utf8);

protected:
    std::wstring message;
    std::wstring detail;
    std::string whatText;
};

template <class Code>
class UserException : public Exception {
public:
    explicit UserException(Code code_) : code(code_) {}
    Code getCode() const { return code; }

protected:
    Code code;
};

enum FilesystemExceptionCode : std::int32_t {
    Unspecified = 0,
    FileNotFound = 1,
    FolderNotFound = 2,
    FileOrFolderNotFound = 3,
    FileWriteProtected = 4,
    FileNotReadable = 5,
    FileNotWritable = 6,
    FileNotCopied = 7,
    FileNotDeleted = 8,
    FileOrFolderNotDeleted = 9,
    FolderNotCreated = 10,
    FolderNotWritable = 11,
    NoUniqueFilename = 12,
};

enum AxFExceptionCode : std::int32_t {
    InvalidAxFFile = 0,
    AxFFileNotCreated = 1,
    AxFFormatNotSupported = 2,
    AxFVersionNotEditable = 3,
    MaterialNotFound = 4,
    NoRepresentationFound = 5,
    MaterialNameExists = 6,
    MaterialNotAdded = 7,
    MaterialNotRenamed = 8,
    MaterialNotRemoved = 9,
    PreviewNotCreated = 10,
    MeasurementNotAdded = 11,
    MeasurementNotModified = 12,
    MeasurementNotRemoved = 13,
};

class FilesystemException : public UserException<FilesystemExceptionCode> {
public:
    // `error`, when not null, is copied and its system message joins the text.
    FilesystemException(FilesystemExceptionCode code, const boost::filesystem::path& path,
                        const boost::filesystem::filesystem_error* error = nullptr);
    FilesystemException(FilesystemExceptionCode code, const boost::filesystem::path& path,
                        const boost::filesystem::path& secondPath,
                        const boost::filesystem::filesystem_error* error = nullptr);

    const boost::filesystem::path& getPath() const { return path; }
    const boost::filesystem::path& getSecondPath() const { return secondPath; }
    // Null when no file-system error was attached.
    const std::shared_ptr<const boost::filesystem::filesystem_error>& getFilesystemError() const {
        return filesystemError;
    }

private:
    void compose();

    boost::filesystem::path path;
    boost::filesystem::path secondPath;
    std::shared_ptr<const boost::filesystem::filesystem_error> filesystemError;
};

class AxFException : public UserException<AxFExceptionCode> {
public:
    AxFException(AxFExceptionCode code, const boost::filesystem::path& filePath, const std::wstring& materialName = {},
                 const std::wstring& newMaterialName = {}, const std::wstring& version = {});

    const boost::filesystem::path& getFilePath() const { return filePath; }
    const std::wstring& getMaterialName() const { return materialName; }
    const std::wstring& getNewMaterialName() const { return newMaterialName; }
    const std::wstring& getVersion() const { return version; }

private:
    boost::filesystem::path filePath;
    std::wstring materialName;
    std::wstring newMaterialName;
    std::wstring version;
};

// "Internal error: <text>"; the text is the detail.
class InternalException : public Exception {
public:
    explicit InternalException(const std::wstring& text);
};

// Failures collected from several places (worker threads); the message stays empty.
class ExceptionList : public Exception {
public:
    explicit ExceptionList(std::vector<std::exception_ptr> exceptions);
    const std::vector<std::exception_ptr>& getExceptions() const { return exceptions; }

private:
    std::vector<std::exception_ptr> exceptions;
};

// "The file "<path>" has an invalid format (<detail>)." with the parts that are present.
class FileFormatException : public Exception {
public:
    FileFormatException(const boost::filesystem::path& filePath, const std::wstring& detail);
    const boost::filesystem::path& getFilePath() const { return filePath; }

private:
    boost::filesystem::path filePath;
};

}  // namespace Libraries::Basics::Exceptions
