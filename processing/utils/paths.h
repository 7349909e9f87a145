// Small system functions of the processing library: known folders, path comparison and
// splitting, lookup of files next to the program, the program's own file, the processor count,
// worker thread priority and a stream signature check.
//
// Paths are Boost.Filesystem paths, native UTF-8 on Linux. Wide text never becomes a path
// directly (the locale's conversion would refuse non-ASCII under LC_ALL=C): toPath and
// pathToWString convert through UTF-8.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

namespace KORVELT::utils {

boost::filesystem::path toPath(const std::wstring& text);
// The path's native text as wide text.
std::wstring pathToWString(const boost::filesystem::path& path);

// The common application-data folder ($XDG_DATA_HOME, else ~/.local/share), then a and b
// appended. An empty path when no such folder can be named (no XDG_DATA_HOME and no home).
boost::filesystem::path knownFolderPath(const boost::filesystem::path& a, const boost::filesystem::path& b);

// The path when something exists there, else its nearest existing ancestor; empty when none
// exists. A status query that fails other than by absence throws the path library's error.
boost::filesystem::path nearestExistingPath(boost::filesystem::path path);

// An absolute path is made canonical when that succeeds (it must exist); otherwise a final "."
// element is dropped.
boost::filesystem::path normalizedPath(const boost::filesystem::path& path);

// The elements of the normalised path from the root on.
std::vector<boost::filesystem::path> splitPath(const boost::filesystem::path& path);

// Same elements, ASCII letter case ignored.
bool equivalentPaths(const boost::filesystem::path& a, const boost::filesystem::path& b);

// The file itself when it exists; else the first of the start-up working directory and the
// program's folder, each joined with each relative folder in turn, under which the file
// exists; else an empty path.
boost::filesystem::path resolveFilePath(const std::vector<boost::filesystem::path>& folders,
                                        const boost::filesystem::path& file);

// The running program's file (not its folder); empty when it cannot be read.
boost::filesystem::path modulePath();

// Logical processors online, at least 1.
int processorCount();

// Sets the calling thread's nice value for a Windows thread priority (idle -15 ... time
// critical 15). Values outside the standard levels, and raises the system refuses, leave the
// thread's priority as it is, as Windows does for a process outside the real-time class.
void setCurrentThreadPriority(int priority);

// Consumes the bytes of `text` when the stream holds them next; otherwise moves back to where
// it was (a short read stays consumed). Texts of 255 bytes or more are refused unread.
bool skipIfMatches(std::istream& stream, const std::string& text);

}  // namespace KORVELT::utils
