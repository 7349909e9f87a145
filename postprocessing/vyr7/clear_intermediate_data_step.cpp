/*
 * Empties folders of matching regular files, optionally removes the folders, then removes single
 * paths. Execution walks the folder entries first and the files second, and both first refuse
 * empty paths and the file-system root. Low-level failures are raised as filesystem_error and end
 * in one handler, which logs them or throws, depending on errorMode. Progress counts one unit per
 * entry, the same unit as the estimated effort. The record functions at the end must read fields
 * in the order in which they are written.
 */
#include "postprocessing/vyr7/clear_intermediate_data_step.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/regex.hpp>

#include "libs/base/progress.h"
#include "libs/base/string_conversion.h"
#include "libs/serialization/archiver.h"
#include "postprocessing/detail/step_support.h"
#include "processing/utils/exceptions.h"
#include "processing/utils/progress.h"

namespace Quarvel::Devices::VYR7::Postprocessing {

namespace fs = boost::filesystem;
namespace support = Libraries::Devices::Postprocessing::detail;

namespace {

// The error number is passed in rather than read here, so a caller can save errno before a cleanup
// call changes it.
[[noreturn]] void throwFilesystemError(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, boost::system::error_code(error, boost::system::system_category()));
}

// An empty path, or one that names the root folder however it is spelt ("/", "//", "/..").
void refuseUnsafePath(const fs::path& path) {
    bool refused = path.empty();
    struct stat named {};
    struct stat root {};
    // Comparing device and inode catches every spelling of the root, and also a link to it because
    // stat follows links. A path that stat cannot reach is not refused here; the caller's
    // existence check deals with it.
    if (!refused && ::stat(path.c_str(), &named) == 0 && ::stat("/", &root) == 0)
        refused = named.st_dev == root.st_dev && named.st_ino == root.st_ino;
    // The refusal takes the same route as a failed deletion: with LogAndContinue it is logged and
    // the step goes on to its next entry.
    if (refused) throwFilesystemError("refusing to clear", path, EPERM);
}

// A folder opened without following a symbolic link at its own name, listed and changed through
// the open handle, so every entry removed lies in this folder whatever happens to the path.
class OpenFolder {
public:
    explicit OpenFolder(const fs::path& folder) : folder_(folder) {
        // O_NOFOLLOW covers only the last part of the path; links in earlier parts are still
        // followed.
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) throwFilesystemError("cannot open directory", folder, errno);
        dir_ = ::fdopendir(fd);
        if (dir_ == nullptr) {
            // When fdopendir fails the descriptor still belongs to this code, and no destructor
            // runs for a constructor that throws, so it is closed here. errno is saved first
            // because close may change it.
            const int error = errno;
            ::close(fd);
            throwFilesystemError("cannot open directory", folder, error);
        }
    }
    // A copy would close the same directory stream twice.
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    ~OpenFolder() { ::closedir(dir_); }

    // The descriptor belongs to the stream, so callers must not close it.
    int fd() const { return ::dirfd(dir_); }

    // The next entry's name ("." and ".." left out), null at the end of the listing.
    const char* next() {
        for (;;) {
            // readdir returns null both at the end and on an error. Only errno tells them apart,
            // so it has to be cleared before each call.
            errno = 0;
            const dirent* entry = ::readdir(dir_);
            if (entry == nullptr) {
                if (errno != 0) throwFilesystemError("cannot list directory", folder_, errno);
                return nullptr;
            }
            // The name lives in the stream's buffer and may be overwritten by the next call, so
            // use or copy it before then.
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) return entry->d_name;
        }
    }

    void rewind() { ::rewinddir(dir_); }

private:
    fs::path folder_;
    DIR* dir_ = nullptr;
};

const char* descriptionText(ClearIntermediateDataStep::Kind kind) {
    using Kind = ClearIntermediateDataStep::Kind;
    // Values outside the list, which an archive could supply, share the default text with Generic.
    switch (kind) {
        case Kind::PrescanImages: return "Delete previous prescan images";
        case Kind::ChipHolderData: return "Delete previous chip holder data";
        case Kind::PreviousIntermediateData: return "Delete previous intermediate processing data";
        case Kind::IntermediateData: return "Remove intermediate processing data";
        default: return "Clear intermediate data";
    }
}

}  // namespace

ClearIntermediateDataStep::~ClearIntermediateDataStep() = default;

ov::LocalizableString ClearIntermediateDataStep::getDescription() const {
    return ov::LocalizableString("Quarvel::Devices::VYR7::Postprocessing::ClearIntermediateDataStep",
                                 descriptionText(kind));
}

std::uint64_t ClearIntermediateDataStep::getEstimatedEffort() const { return folders.size() + files.size(); }

// Folders and files share one progress scale. With two folders and two files, the second folder's
// work fills 0.25 to 0.5 and the first file ends at 0.75.
void ClearIntermediateDataStep::execute(const KORVELT::utils::Progress& progress) const {
    progress.setActionText(std::wstring(L"Deleting intermediate data..."));
    if (folders.empty() && files.empty()) return;
    const std::size_t total = folders.size() + files.size();
    std::size_t done = 0;
    KORVELT::utils::ProgressListener* const listener = progress.getListener();
    const auto advance = [&] {
        done = std::min(total, done + 1);
        if (listener != nullptr) listener->setProgress(static_cast<double>(done) / static_cast<double>(total));
    };

    for (const FolderEntry& entry : folders) {
        try {
            refuseUnsafePath(entry.folder);
            // status follows links, so a link to nothing counts as missing and is skipped.
            if (!fs::exists(fs::status(entry.folder))) {
                progress.log(L"Skipping directory \"" + support::genericText(entry.folder) + L"\": does not exist.");
            } else {
                const KORVELT::utils::SubProgress sub(listener, static_cast<double>(done) / static_cast<double>(total),
                                                      static_cast<double>(done + 1) / static_cast<double>(total),
                                                      std::wstring(), std::wstring());
                // The listing is closed again when this returns. If the folder cannot be opened,
                // the exception skips the removal below.
                clearFolder(entry.folder, entry.fileFilter, sub);
                // Only an empty folder can be removed this way. Subfolders or files that the
                // filter did not match make the removal fail, and that goes to the error handler.
                if (entry.folderMode == FolderMode::RemoveFolder) removePath(entry.folder, sub);
            }
        } catch (const fs::filesystem_error& error) {
            handleDeletionError(error, entry.folder, progress);
        }
        // Skipped and failed entries advance as well, so the fraction stays in step with the entry
        // count.
        advance();
    }

    for (const fs::path& path : files) {
        try {
            refuseUnsafePath(path);
            if (fs::exists(fs::status(path))) {
                // Deletion errors are handled inside removePath; the catch below is for a refused
                // path or a failed status query.
                removePath(path, progress);
            } else {
                progress.log(L"Skipping file \"" + support::genericText(path) + L"\": does not exist.");
            }
        } catch (const fs::filesystem_error& error) {
            handleDeletionError(error, path, progress);
        }
        advance();
    }
    progress.setProgress(1.0);
}

void ClearIntermediateDataStep::clearFolder(const fs::path& folder, const std::wstring& fileFilter,
                                            const KORVELT::utils::Progress& progress) const {
    // The expression is built before the folder is opened, so a malformed filter throws before
    // anything in this folder is removed. That boost::regex_error is no filesystem_error and ends
    // the step even with LogAndContinue.
    const boost::wregex expression(fileFilter, boost::regex_constants::perl | boost::regex_constants::icase);
    progress.log(L"Clearing directory \"" + support::genericText(folder) + L"\" with file filter \"" + fileFilter +
                 L"\"");
    OpenFolder listing(folder);
    // A first pass counts all entries, matching or not, to give the progress a denominator. With
    // four entries the second pass reports 0, 0.25, 0.5 and 0.75.
    std::size_t count = 0;
    while (listing.next() != nullptr) ++count;
    listing.rewind();

    std::size_t removed = 0;
    std::size_t index = 0;
    while (const char* name = listing.next()) {
        // Entries that appeared after the count only move the fraction past 1, where it is cut.
        progress.setProgress(count == 0 ? 0.0 : static_cast<double>(index) / static_cast<double>(count));
        const fs::path entry = folder / name;
        try {
            struct stat status {};
            // Flag 0 follows links, so a link to a regular file qualifies by its own name, while a
            // link to a folder does not.
            if (::fstatat(listing.fd(), name, &status, 0) != 0) {
                // Gone, or a link to nothing: not a regular file.
                if (errno != ENOENT && errno != ENOTDIR) throwFilesystemError("cannot query status", entry, errno);
            } else if (S_ISREG(status.st_mode) && boost::regex_match(ov::from_utf8(name), expression)) {
                // A link is removed as a link; what it points to stays.
                if (::unlinkat(listing.fd(), name, 0) != 0) throwFilesystemError("cannot remove", entry, errno);
                ++removed;
            }
        } catch (const fs::filesystem_error& error) {
            // With LogAndContinue one stubborn entry does not stop the rest from being tried.
            handleDeletionError(error, entry, progress);
        }
        ++index;
    }
    progress.log(std::to_wstring(removed) + L" files removed.");
}

void ClearIntermediateDataStep::removePath(const fs::path& path, const KORVELT::utils::Progress& progress) const {
    try {
        // fs::remove does not treat a path that has vanished meanwhile as an error. It deletes a
        // link itself, and a folder only when it is empty.
        fs::remove(path);
    } catch (const fs::filesystem_error& error) {
        handleDeletionError(error, path, progress);
    }
}

void ClearIntermediateDataStep::handleDeletionError(const fs::filesystem_error& error, const fs::path& path,
                                                    const KORVELT::utils::Progress& progress) const {
    // The exception is built in both modes because the logged message comes from it.
    Libraries::Basics::Exceptions::FilesystemException exception(
        Libraries::Basics::Exceptions::FileOrFolderNotDeleted, path, &error);
    if (errorMode != ErrorMode::LogAndContinue) throw exception;
    progress.log(exception.getMessage());
}

void ClearIntermediateDataStep::checkPreconditions() const {}

void ClearIntermediateDataStep::logSummary(const ov::Logger& logger) const {
    if (folders.empty() && files.empty()) return;
    std::wstring items;
    const auto add = [&items](const std::wstring& item) {
        if (!items.empty()) items += L", ";
        items += item;
    };
    // Files are listed before folders here, although execution takes the folders first.
    for (const fs::path& path : files) add(support::genericText(path));
    for (const FolderEntry& entry : folders) add(support::genericText(entry.folder) + L"/[" + entry.fileFilter + L"]");
    logger.log(getDescription().untranslated() + L": clear " + items);
}

std::shared_ptr<KORVELT::measurement::postprocessing::ProcessingStep> ClearIntermediateDataStep::clone() const {
    return std::make_shared<ClearIntermediateDataStep>(*this);
}

// The version argument is ignored and the current layout is written. The folder count goes ahead
// of the entries because reading needs it to know when to stop.
void ClearIntermediateDataStep::archive(ov::serialization::Archiver& archiver, std::int32_t) const {
    archiver.writeRecord<ProcessingStep>(*this);
    support::writeEnum(archiver, kind);
    support::writeEnum(archiver, errorMode);
    archiver.write(static_cast<std::uint64_t>(folders.size()));
    for (const FolderEntry& entry : folders) {
        archiver.write(entry.folder).write(entry.fileFilter);
        support::writeEnum(archiver, entry.folderMode);
    }
    archiver.write(files);
}

void ClearIntermediateDataStep::unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t version) {
    unarchiver.readRecord<ProcessingStep>(*this);
    // Version 1 stored the description text where the kind is now; the kind then stays.
    if (version == 1) {
        support::skipWideString(unarchiver);
    } else {
        kind = support::readEnum<Kind>(unarchiver);
    }
    errorMode = support::readEnum<ErrorMode>(unarchiver);
    const auto count = unarchiver.read<std::uint64_t>();
    std::vector<FolderEntry> entries;  // grows only with entries that were read
    for (std::uint64_t i = 0; i < count; ++i) {
        FolderEntry entry;
        unarchiver.read(entry.folder).read(entry.fileFilter);
        entry.folderMode = support::readEnum<FolderMode>(unarchiver);
        entries.push_back(std::move(entry));
    }
    // The old list is replaced only once every entry has been read, so a read that throws midway
    // leaves folders as it was. kind and errorMode may have changed by then.
    folders = std::move(entries);
    unarchiver.read(files);
}

}  // namespace Quarvel::Devices::VYR7::Postprocessing
