// Opening a file that someone named for reading. Only regular files are read: a folder opens as
// a stream on Linux, and a FIFO without a writer (or a device) would make an ordinary open wait
// for ever, so the open does not block and the kind of file is checked on the descriptor itself.
#pragma once

namespace ov {

// A descriptor (close-on-exec, blocking reads) of the regular file at the UTF-8 `path`, or -1
// at once when it is missing, unreadable or not a regular file.
int openRegularFile(const char* path);

}  // namespace ov
