/*
 * Reads the channel files through one read-ahead buffer each, converts their 8- or 16-bit samples
 * to doubles for the stretch chain, and turns the chain's doubles back into 16-bit little-endian
 * stereo frames. Output gathers those frames and writes them in one piece per flush. Fd owns each
 * descriptor and closes it once, while openOrReport and fdLength add reporting and sizing around
 * the system calls.
 */
#include "tempowarp/block_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/fdio.h"
#include "common/posix.h"
#include "common/report.h"

namespace orbi {

namespace {

std::int16_t toSample(double z) {
  // Adding and removing 1.5 * 2^52 rounds to nearest, halves to even, like
  // nearbyint (roundHalfEven), without a library call per sample (|z * 32768|
  // is far below 2^51). Deliberately not roundHalfEven: this is the hot loop,
  // and orbisonic-render's converter repeats the same trick to match it.
  constexpr double kRound = 6755399441055744.0;
  const double shifted = z * 32768.0 + kRound;
  double r = shifted - kRound;
  // z = 1.0 gives 32768, clamped to 32767, so the cast never wraps.
  return static_cast<std::int16_t>(std::clamp(r, -32768.0, 32767.0));
}

}  // namespace

void Fd::close() {
  // Setting -1 makes a second close, or the destructor of a moved-from Fd, do nothing.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int openOrReport(const std::string& path, int flags, const char* what) {
  // Never through a planted link, never held by a planted FIFO.
  int fd = openRegular(path, flags, 0644);
  if (fd < 0) report(std::string("Cannot open ") + what + " " + path + ": " + openError(errno));
  return fd;
}

std::int64_t fdLength(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

std::size_t ReadAhead::readAt(int fd, unsigned char* out, std::size_t n, std::int64_t offset) {
  const std::int64_t end = offset + static_cast<std::int64_t>(n);
  if (offset < start_ || end > start_ + static_cast<std::int64_t>(filled_)) {
    // A request larger than the buffer is read straight into out and leaves the buffered bytes as
    // they were.
    if (n > buffer_.size()) return preadFully(fd, out, n, static_cast<off_t>(offset));
    start_ = offset;
    // The refill starts at the requested offset; near the end of the file filled_ is less than the
    // buffer size.
    filled_ = preadFully(fd, buffer_.data(), buffer_.size(), static_cast<off_t>(offset));
  }
  const auto from = static_cast<std::size_t>(offset - start_);
  // After a short refill, from can exceed filled_; the inner min then makes got 0 instead of
  // wrapping.
  const std::size_t got = std::min(n, filled_ - std::min(filled_, from));
  std::memcpy(out, buffer_.data() + from, got);
  return got;
}

bool Output::flush() {
  const bool ok = writeFully(fd_, pending_.data(), pending_.size());
  if (!ok) {
    error_ = "Cannot write the output file " + path_ + ": " + std::strerror(errno);
    report(error_);
  }
  // Pending bytes are cleared even when the write fails, so the same bytes are never written
  // twice.
  pending_.clear();
  return ok;
}

void decodeChannel(const unsigned char* raw, std::size_t samples, int bits, std::span<double> in) {
  for (std::size_t i = 0; i < samples; ++i) {
    if (bits == 8) {
      // Unsigned 8-bit: 0 maps to -1.0, 128 to 0.0 and 255 to about 0.992.
      in[i] = (static_cast<int>(raw[i]) - 128) / 128.0;
    } else {
      const std::int16_t v = getLe16(&raw[2 * i]);
      in[i] = v / 32768.0;
    }
  }
  // Needs samples <= in.size(); the zeroed tail pads a short last block with silence.
  std::fill(in.begin() + static_cast<std::ptrdiff_t>(samples), in.end(), 0.0);
}

bool buildFrames(std::span<const double> first, std::span<const double> second, std::vector<unsigned char>& bytes) {
  const std::size_t frames = first.size();
  const bool stereo = !second.empty();
  bytes.resize(frames * 4);
  bool silent = true;
  for (std::size_t i = 0; i < frames; ++i) {
    std::int16_t a = toSample(first[i]);
    // Mono writes the same sample into both halves of each 4-byte frame.
    std::int16_t b = stereo ? toSample(second[i]) : a;
    silent = silent && a == 0 && b == 0;
    putLe16(&bytes[4 * i], a);
    putLe16(&bytes[4 * i + 2], b);
  }
  return silent;
}

}  // namespace orbi
