/*
 * Tests files and folders by really using them: opening a file, walking a folder tree to its first
 * regular file, or creating and deleting a probe. The folder walk recurses with one shared set of
 * visited folders and hands each file it finds to checkFileReadable. Failures are reported as
 * FilesystemException, with the system's error attached where one was caught.
 */
#include "processing/utils/file_access.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iomanip>
#include <locale>
#include <set>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "libs/base/random_uuid.h"
#include "libs/base/string_conversion.h"
#include "processing/utils/exceptions.h"
#include "processing/utils/paths.h"

namespace fs = boost::filesystem;

namespace Libraries::Basics {

namespace {

using Exceptions::FilesystemException;

// A folder reached twice (through a link back up the tree) is not walked again, so a link
// loop ends the walk instead of the stack.
bool findReadableFileIn(const fs::path& folder, std::set<std::pair<dev_t, ino_t>>& visited) {
    if (!fs::exists(fs::status(folder))) throw FilesystemException(Exceptions::FolderNotFound, folder);
    try {
        struct stat info {};
        // Inode numbers are unique only within one device, hence the pair. stat follows links, so
        // a link back to a parent yields the parent's pair and returns false, and the caller goes
        // on with its next entry.
        if (::stat(folder.c_str(), &info) == 0 && !visited.emplace(info.st_dev, info.st_ino).second) return false;
        // Listings come in no defined order here; name order makes "the first file" stable.
        std::vector<fs::path> entries;
        for (fs::directory_iterator it(folder), end; it != end; ++it) entries.push_back(it->path());
        std::sort(entries.begin(), entries.end());
        // Files and folders share one order: with a/x.txt and b.txt, a/x.txt is the file tested.
        // Pipes, devices and dangling links match neither test and are passed over.
        for (const fs::path& entry : entries) {
            const fs::file_status status = fs::status(entry);
            if (fs::is_regular_file(status)) {
                checkFileReadable(entry);
                return true;
            }
            if (fs::is_directory(status) && findReadableFileIn(entry, visited)) return true;
        }
        return false;
    } catch (const fs::filesystem_error& error) {
        // Only Boost's own errors are converted. A FilesystemException from a nested call is not a
        // filesystem_error, so it passes through and still names the inner file or folder.
        throw FilesystemException(Exceptions::Unspecified, folder, &error);
    }
}

}  // namespace

void checkFileReadable(const fs::path& file) {
    const fs::file_status status = fs::status(file);
    if (!fs::exists(status)) throw FilesystemException(Exceptions::FileNotFound, file);
    // A folder opens as a stream on Linux and a pipe would block: only regular files count.
    if (!fs::is_regular_file(status)) throw FilesystemException(Exceptions::FileNotReadable, file);
    // Opening is the whole test; nothing is read, so an empty file passes.
    std::ifstream stream(file.native(), std::ios::in | std::ios::binary);
    if (!stream.is_open() || stream.fail() || stream.bad())
        throw FilesystemException(Exceptions::FileNotReadable, file);
    stream.close();
}

void checkFolderReadable(const fs::path& folder) {
    if (!findReadableFile(folder)) throw FilesystemException(Exceptions::FileNotReadable, folder);
}

bool findReadableFile(const fs::path& folder) {
    std::set<std::pair<dev_t, ino_t>> visited;
    return findReadableFileIn(folder, visited);
}

void checkFolderWritable(const fs::path& folder) {
    // Made absolute first, so that a relative path has parents to climb to.
    const fs::path existing = KORVELT::utils::nearestExistingPath(fs::absolute(folder));
    if (existing.empty()) throw FilesystemException(Exceptions::FolderNotFound, folder);
    const fs::path probe = existing / ov::to_utf8(uuidToWString(ov::generateRandomUuid()));
    try {
        // The folder probe must be gone before the file probe, which uses the same name and could
        // not be opened over a directory.
        fs::create_directory(probe);
        fs::remove(probe);
    } catch (const fs::filesystem_error& error) {
        throw FilesystemException(Exceptions::FolderNotWritable, folder, &error);
    }
    bool good = false;
    {
        std::ofstream stream(probe.native(), std::ios::out | std::ios::trunc);
        stream << "Test";
        good = stream.is_open() && !stream.fail() && !stream.bad();
        stream.close();
        good = good && !stream.fail();  // the bytes reach the file only when it is closed
    }
    boost::system::error_code ec;
    // Runs even after a failed write, so that a partly written probe is not left behind. The
    // error_code form keeps a failed removal from escaping as a raw Boost error; false means there
    // was no file to remove.
    const bool removed = fs::remove(probe, ec);
    if (!good || ec || !removed) throw FilesystemException(Exceptions::FolderNotWritable, folder);
}

std::wstring uuidToWString(const boost::uuids::uuid& uuid) {
    std::wostringstream out;
    out.imbue(std::locale::classic());
    out << std::hex << std::setfill(L'0');
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        // The width lasts for one output only and is set for each byte, while hex and the zero
        // fill stay in force. Without the cast the byte would print as a character; 10 gives "0a".
        out << std::setw(2) << static_cast<unsigned>(uuid.data[i]);
        if (i == 3 || i == 5 || i == 7 || i == 9) out << L'-';
    }
    if (out.fail())
        throw std::invalid_argument("failed to convert value of type " + ov::detail::type_name(typeid(uuid)) +
                                    " to string");
    return out.str();
}

}  // namespace Libraries::Basics
