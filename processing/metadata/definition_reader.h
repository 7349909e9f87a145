// The metadata definition reader: definition files, folders of them and parsed definition
// documents into definition sets. It never throws for bad data: every problem becomes one entry
// of its error list (FileFormatException or FilesystemException) and reading goes on with the
// next element, file or folder. Only a failing file system escapes, as its library's error.
#pragma once

#include <exception>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "libs/base/utf16_units.h"
#include "processing/metadata/definition_sets.h"
#include "processing/metadata/xml_helpers.h"

namespace Libraries::Basics::Exceptions {
class FileFormatException;
class FilesystemException;
}  // namespace Libraries::Basics::Exceptions

namespace Libraries::Materials::MetaData {

class AxFMetaDataDefinitionReader {
public:
    AxFMetaDataDefinitionReader();
    ~AxFMetaDataDefinitionReader();

    // Missing folders are skipped silently; a set that repeats one of an earlier folder is
    // refused. Never null.
    std::shared_ptr<AxFMetaDataDefinitionSets> readFolders(std::vector<boost::filesystem::path> folders);
    // The folder's files whose names end in "xml" in any case, in name order. Never null.
    std::shared_ptr<AxFMetaDataDefinitionSets> readFolder(const boost::filesystem::path& folder);
    // Null when the file yields no set.
    std::shared_ptr<AxFMetaDataDefinitions> loadFile(const boost::filesystem::path& file);
    // Null when the document yields no set. Messages name the current file (none for a new reader).
    std::shared_ptr<AxFMetaDataDefinitions> readFile(const KORVELT::XmlDocPtr& document);

    void addError(Libraries::Basics::Exceptions::FileFormatException error);
    void addError(Libraries::Basics::Exceptions::FilesystemException error);
    std::vector<std::exception_ptr> errors() const { return errors_; }

    void registerEnumerationValue(const AxFPropertyDefinition& definition, const std::wstring& axfValue);
    bool hasEnumerationValue(const AxFPropertyDefinition& definition, const std::wstring& axfValue) const;
    // Refused sets are reported as errors of their own file.
    void addSet(std::shared_ptr<AxFMetaDataDefinitions> set, std::shared_ptr<AxFMetaDataDefinitionSets> collection);

    boost::filesystem::path currentFile;
    std::map<std::wstring, std::shared_ptr<AxFBaseDefinition>, ov::Utf16Less> definitionsById;
    std::map<std::wstring, std::set<std::wstring, ov::Utf16Less>, ov::Utf16Less> enumerationValues;
    bool inheritLinked = true;

private:
    class Document;

    std::vector<std::exception_ptr> errors_;
};

}  // namespace Libraries::Materials::MetaData
