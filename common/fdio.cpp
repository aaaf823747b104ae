/*
 * Wraps write, read and pread in loops that resume after EINTR and short transfers, frees old disk
 * blocks of a growing file by punching holes in 1 MiB steps, and opens a path only when it names a
 * regular file, mapping that refusal to its own errno and message.
 */
#include "common/fdio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <linux/falloc.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orbi {

bool writeFully(int fd, const void* data, std::size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    // A write returning 0 made no progress; retrying could loop forever, so it fails with EIO.
    if (w <= 0) {
      if (w == 0) errno = EIO;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

std::size_t readFully(int fd, void* out, std::size_t n) {
  auto* p = static_cast<unsigned char*>(out);
  std::size_t done = 0;
  // Cleared first so a short count with errno 0 means end of file.
  errno = 0;
  while (done < n) {
    const ssize_t r = ::read(fd, p + done, n - done);
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) errno = 0;  // the end, even after an interrupted try
    if (r <= 0) break;
    done += static_cast<std::size_t>(r);
  }
  return done;
}

std::size_t preadFully(int fd, void* out, std::size_t n, off_t offset) {
  auto* p = static_cast<unsigned char*>(out);
  std::size_t done = 0;
  errno = 0;
  while (done < n) {
    // The offset advances by done, so each retry continues where the last stopped.
    const ssize_t r = ::pread(fd, p + done, n - done, offset + static_cast<off_t>(done));
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) errno = 0;  // the end, even after an interrupted try
    if (r <= 0) break;
    done += static_cast<std::size_t>(r);
  }
  return done;
}

}  // namespace orbi

namespace orbi {

bool freeUpTo(int fd, std::int64_t upTo, std::int64_t* freedTo) {
  constexpr std::int64_t kStep = 1 << 20;
  // Rounds down: upTo of 3.5 MiB frees only to 3 MiB, leaving the rest for a later call.
  const std::int64_t end = upTo / kStep * kStep;
  if (end <= *freedTo) return true;
  // On failure *freedTo stays put.
  if (::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, *freedTo, end - *freedTo) != 0) return false;
  *freedTo = end;
  return true;
}

}  // namespace orbi

namespace orbi {
namespace {
// Linux has no errno of its own for "not a regular file"; this one is not
// otherwise met with files.
constexpr int kNotRegular = EMEDIUMTYPE;
}  // namespace

int openRegular(const std::string& path, int flags, mode_t mode) {
  struct stat st {};
  // Symbolic links and failed lstat calls, such as a missing file that O_CREAT may make, pass
  // here; O_NOFOLLOW then refuses the link.
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    errno = kNotRegular;
    return -1;
  }
  const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, mode);
  if (fd < 0) return -1;
  // Checks the object actually opened, since the name may have changed after lstat.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = kNotRegular;
    return -1;
  }
  return fd;
}

std::string openError(int err) { return err == kNotRegular ? "not a regular file" : std::strerror(err); }

}  // namespace orbi
