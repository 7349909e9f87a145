// Checks made before a processing step runs, so that the user gets one clear
// FilesystemException instead of a failure deep inside the work: a required file exists and
// opens, a required folder holds a readable file, an output folder accepts a new folder and a
// new file.
#pragma once

#include <string>

#include <boost/filesystem/path.hpp>
#include <boost/uuid/uuid.hpp>

namespace Libraries::Basics {

// FileNotFound when nothing is there; FileNotReadable when it is not a regular file or does
// not open for reading.
void checkFileReadable(const boost::filesystem::path& file);
// FileNotReadable naming the folder when findReadableFile finds nothing.
void checkFolderReadable(const boost::filesystem::path& folder);
// Depth first, entries in name order: true at the first regular file, which must open
// (checkFileReadable's failures, naming that file); false when there is none. FolderNotFound
// when the folder does not exist; errors of the walk become Unspecified naming the folder.
bool findReadableFile(const boost::filesystem::path& folder);
// Creates and removes a probe folder and a probe file with a random name in the folder or, when
// it does not exist yet, its nearest existing parent. FolderNotFound when there is none,
// FolderNotWritable otherwise; every exception names the given folder.
void checkFolderWritable(const boost::filesystem::path& folder);

// 36 characters: lower-case hexadecimal in groups of 8, 4, 4, 4 and 12 digits.
std::wstring uuidToWString(const boost::uuids::uuid& uuid);

}  // namespace Libraries::Basics
