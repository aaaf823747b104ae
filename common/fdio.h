// Whole reads and writes on a file descriptor, resumed after a signal
// (EINTR) and after a short transfer. Blocking: never on an audio thread.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace orbi {

// Writes all n bytes; false with errno set on failure (EIO for a write
// that made no progress).
bool writeFully(int fd, const void* data, std::size_t n);
// Reads up to n bytes, stopping early only at the end of the file or an
// error; the bytes read (errno tells an error from the end when fewer).
std::size_t readFully(int fd, void* out, std::size_t n);
// The same at an absolute byte offset (pread), leaving the file offset.
std::size_t preadFully(int fd, void* out, std::size_t n, off_t offset);

}  // namespace orbi
