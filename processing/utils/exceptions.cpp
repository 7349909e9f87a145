#include "processing/utils/exceptions.h"

#include <initializer_list>

#include <boost/filesystem/exception.hpp>

#include "libs/base/string_conversion.h"
#include "processing/utils/text_conversion.h"

namespace Libraries::Basics {

std::wstring utf8ToWString(const std::string& utf8) {
    std::wstring out;
    if (KORVELT::utils::detail::decodeUtf8Strict(utf8, out)) return out;
    out.clear();
    for (const char c : utf8) out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace Libraries::Basics

namespace Libraries::Basics::Exceptions {

namespace {

// Fills "%s" and "%d" from left to right with the given texts; a placeholder without a text
// left stays as it is.
std::wstring fill(const wchar_t* format, std::initializer_list<std::wstring> values) {
    std::wstring out;
    auto next = values.begin();
    for (const wchar_t* p = format; *p != L'\0'; ++p) {
        if (p[0] == L'%' && (p[1] == L's' || p[1] == L'd') && next != values.end()) {
            out += *next++;
            ++p;
        } else {
            out.push_back(*p);
        }
    }
    return out;
}

std::wstring generic(const boost::filesystem::path& path) { return ov::from_utf8(path.generic_string()); }

std::wstring decimal(std::int32_t value) { return std::to_wstring(value); }

const wchar_t* filesystemText(FilesystemExceptionCode code) {
    switch (code) {
        case FileNotFound: return L"The file \"%s\" was not found.";
        case FolderNotFound: return L"The folder \"%s\" was not found.";
        case FileOrFolderNotFound: return L"The file or folder \"%s\" was not found.";
        case FileWriteProtected: return L"The file \"%s\" is write protected.";
        case FileNotReadable: return L"The file \"%s\" could not be read.";
        case FileNotWritable: return L"The file \"%s\" could not be written.";
        case FileNotCopied: return L"The file \"%s\" could not be copied to \"%s\".";
        case FileNotDeleted: return L"The file \"%s\" could not be deleted.";
        case FileOrFolderNotDeleted: return L"The file or folder \"%s\" could not be deleted.";
        case FolderNotCreated: return L"The folder \"%s\" could not be created.";
        case FolderNotWritable: return L"Cannot write to the folder \"%s\".";
        case NoUniqueFilename: return L"No unique filename found for \"%s\".";
        default: return nullptr;
    }
}

}  // namespace

void Exception::setMessage(const std::wstring& text) {
    message = text;
    const std::u16string units = ov::to_u16string(text);
    whatText.clear();
    whatText.reserve(units.size());
    for (const char16_t u : units) whatText.push_back(u <= 0xFF ? static_cast<char>(u) : '?');
}

void Exception::setDetail(const std::string& utf8) { detail = utf8ToWString(utf8); }

FilesystemException::FilesystemException(FilesystemExceptionCode code_, const boost::filesystem::path& path_,
                                         const boost::filesystem::filesystem_error* error)
    : FilesystemException(code_, path_, boost::filesystem::path(), error) {}

FilesystemException::FilesystemException(FilesystemExceptionCode code_, const boost::filesystem::path& path_,
                                         const boost::filesystem::path& secondPath_,
                                         const boost::filesystem::filesystem_error* error)
    : UserException(code_), path(path_), secondPath(secondPath_) {
    if (error != nullptr) filesystemError = std::make_shared<const boost::filesystem::filesystem_error>(*error);
    compose();
}

void FilesystemException::compose() {
    std::wstring text;
    if (code != Unspecified || !filesystemError) {
        const wchar_t* table = filesystemText(code);
        text = table != nullptr ? fill(table, {generic(path), generic(secondPath)})
                                : fill(L"File system exception %d.", {decimal(code)});
        if (filesystemError)
            text = fill(L"%s %s.", {text, utf8ToWString(filesystemError->code().message())});
    } else {
        text = utf8ToWString(filesystemError->code().message());
        if (!filesystemError->path1().empty()) text += L": \"" + generic(filesystemError->path1()) + L"\"";
        if (!filesystemError->path2().empty()) text += L", \"" + generic(filesystemError->path2()) + L"\"";
    }
    setMessage(text);
}

AxFException::AxFException(AxFExceptionCode code_, const boost::filesystem::path& filePath_,
                           const std::wstring& materialName_, const std::wstring& newMaterialName_,
                           const std::wstring& version_)
    : UserException(code_), filePath(filePath_), materialName(materialName_), newMaterialName(newMaterialName_),
      version(version_) {
    const std::wstring file = generic(filePath);
    std::wstring text;
    switch (code) {
        case InvalidAxFFile: text = fill(L"The file \"%s\" is not a valid AxF file.", {file}); break;
        case AxFFileNotCreated: text = fill(L"The AxF file \"%s\" could not be created.", {file}); break;
        case AxFFormatNotSupported:
            text = fill(L"The AxF format of the file \"%s\" is not supported any more.", {file});
            break;
        case AxFVersionNotEditable:
            text = fill(L"The AxF file \"%s\" has version %s. Editing and other manipulations are only supported for "
                        L"AxF file versions 1.0 and above.",
                        {file, version});
            break;
        case MaterialNotFound: text = fill(L"Material \"%s\" not found in file \"%s\".", {materialName, file}); break;
        case NoRepresentationFound:
            text = fill(L"No representation found for material \"%s\" in file \"%s\".", {materialName, file});
            break;
        case MaterialNameExists:
            text = fill(L"The material name \"%s\" already exists in the file \"%s\".", {materialName, file});
            break;
        case MaterialNotAdded:
            text = fill(L"The material \"%s\" could not be added to the file \"%s\".", {materialName, file});
            break;
        case MaterialNotRenamed:
            text = fill(L"The material \"%s\" could not be renamed to \"%s\" in the file \"%s\".",
                        {materialName, newMaterialName, file});
            break;
        case MaterialNotRemoved:
            text = fill(L"The material \"%s\" could not be removed from the file \"%s\".", {materialName, file});
            break;
        case PreviewNotCreated: text = fill(L"Preview image for \"%s\" could not be created.", {file}); break;
        case MeasurementNotAdded:
            text = fill(L"A measurement for material \"%s\" could not be added to the file \"%s\".",
                        {materialName, file});
            break;
        case MeasurementNotModified:
            text = fill(L"A measurement for material \"%s\" could not be modified in file \"%s\".",
                        {materialName, file});
            break;
        case MeasurementNotRemoved:
            text = fill(L"A measurement for material \"%s\" could not be removed from the file \"%s\".",
                        {materialName, file});
            break;
        default: text = fill(L"AxF exception %d.", {decimal(code)}); break;
    }
    setMessage(text);
}

InternalException::InternalException(const std::wstring& text) {
    detail = text;
    setMessage(fill(L"Internal error: %s", {text}));
}

ExceptionList::ExceptionList(std::vector<std::exception_ptr> exceptions_) : exceptions(std::move(exceptions_)) {}

FileFormatException::FileFormatException(const boost::filesystem::path& filePath_, const std::wstring& detail_)
    : filePath(filePath_) {
    detail = detail_;
    std::wstring text = filePath.empty() ? std::wstring(L"The file has an invalid format")
                                         : fill(L"The file \"%s\" has an invalid format", {generic(filePath)});
    if (!detail.empty()) text += L" (" + detail + L")";
    text += L".";
    setMessage(text);
}

}  // namespace Libraries::Basics::Exceptions
