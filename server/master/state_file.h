// Saving and loading a state file so that no crash and no bad file loses the state: a save
// writes a temporary file beside the target, syncs it to the disk and renames it over the old
// one (then syncs the folder), so the file on disk is always a whole old or a whole new state;
// a file that cannot be loaded is renamed aside with a time stamp before anything can overwrite
// it. A file that exists but cannot be opened (no permission, say) is no bad file: it is left
// where it is, and the caller learns why. A state kept elsewhere behind a symbolic link (on
// another disk, say) is loaded through the link and replaced where it lies, the link kept.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

namespace Distribution {

// Where a failed save failed: the step, its file or folder, and its errno (0 when `write` gave
// up without one).
struct FileWriteFailure {
    enum class Step {
        Temporary,   // creating, writing or syncing the temporary file beside the target
        Rename,      // renaming it over the target
        FolderSync,  // syncing the folder after the rename
    };
    Step step = Step::Temporary;
    std::string file;
    int error = 0;
};

// The regular file that `path` names through symbolic links (a chain of them, relative or not),
// fully resolved, where a save replaces the state and keeps the link; `path` itself otherwise: a
// link to nothing or to no regular file is set aside by a start and replaced by the new file.
std::string fileBehindLink(const std::string& path);

// Writes `path` through `write`, which returns false (or raises) when it could not write
// everything. True only when the new content is on the disk under `path`; on false the old file
// is untouched, and `failure` (when given) says where it failed. When `path` is a symbolic link
// to a regular file, the temporary file goes beside that file and replaces it, and the link
// stays.
bool writeFileAtomically(const std::string& path, const std::function<bool(std::ostream&)>& write,
                         FileWriteFailure* failure = nullptr);

enum class StateFileLoad {
    Loaded,      // the file was read and accepted
    Missing,     // there is no file: nothing to load
    KeptAside,   // the file could not be loaded and was renamed to `keptAs`
    Unreadable,  // the file could not be loaded, nor renamed aside
    Refused,     // the loader would not load now (a running master); the file was left alone
    CannotOpen,  // the file is there but could not be examined or opened; it was left alone
};

struct StateFileLoadResult {
    StateFileLoad outcome;
    std::string keptAs;
    int error = 0;         // errno of CannotOpen
    std::string reason{};  // why KeptAside or Unreadable, as "is a directory"; empty when the content was refused
};

// Opens `path` (through a symbolic link to a regular file) and gives `load` the stream and the
// file's size (the byte limit of its reader); `load` returns whether it accepted the content. A
// file that is refused, or that is no regular file (a directory, a FIFO, a link to either or to
// nothing), is renamed to path + ".unreadable-YYYY-MM-DD-HH-MM-SS" (local time, a "-N" suffix
// when that name is taken; a link is renamed, not what it points to); one that cannot be
// examined or opened is CannotOpen and stays.
StateFileLoadResult loadStateFile(const std::string& path, const std::function<bool(std::istream&, std::int64_t)>& load);

// Renames `path` aside as loadStateFile does; the new name, or empty when the rename failed.
std::string keepFileAside(const std::string& path);

}  // namespace Distribution
