// Whole reads and writes on a file descriptor, resumed after a signal
// (EINTR) and after a short transfer. Blocking: never on an audio thread.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace orbi {

// Writes all n bytes; false with errno set on failure (EIO for a write
// that made no progress).
bool writeFully(int fd, const void* data, std::size_t n);
// Reads up to n bytes, stopping early only at the end of the file or an
// error; the bytes read (errno tells an error from the end when fewer).
std::size_t readFully(int fd, void* out, std::size_t n);
// The same at an absolute byte offset (pread), leaving the file offset.
std::size_t preadFully(int fd, void* out, std::size_t n, off_t offset);

// Gives the disk blocks of [*freedTo, upTo) back, in whole 1 MiB steps, while
// the file keeps its length and every offset: a read there gives zeros. A
// live run's exchange files grow for as long as the run lasts; their old
// part, once no reader will come back to it, need not stay on the disk.
// Advances *freedTo; false (and nothing more to do) where the file system
// cannot punch holes.
bool freeUpTo(int fd, std::int64_t upTo, std::int64_t* freedTo);

// Opens a data file (flags as open(2), mode for a new one) that must be a
// regular file: never through a symbolic link, never blocking on a FIFO or a
// device planted under its name. -1 with errno on failure; see openError.
int openRegular(const std::string& path, int flags, mode_t mode = 0600);
// strerror(err), or "not a regular file" for openRegular's own refusal.
std::string openError(int err);

}  // namespace orbi
