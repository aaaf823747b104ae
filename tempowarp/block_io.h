// Tempowarp's file side: the exchange files opened and closed, read ahead
// block by block, FOut.dat written in pieces, and the conversions between
// their 8/16-bit samples and the chain's doubles. One thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orbi {

// Input is read in pieces of this size and handed out block by block; output
// is written once this much is pending.
inline constexpr std::size_t kReadAheadBytes = 65536;

// An owned file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd& operator=(Fd&& o) noexcept {
    close();
    fd_ = o.fd_;
    o.fd_ = -1;
    return *this;
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  void close();

 private:
  int fd_ = -1;
};

// open(2) with O_CLOEXEC and mode 0644; reports a failure ("Cannot open
// <what> <path>: ...") and returns -1.
int openOrReport(const std::string& path, int flags, const char* what);
// The file's size in bytes (0 when fstat fails).
std::int64_t fdLength(int fd);

// Sequential block reads through one buffer: one system call per buffer,
// not per block. Only bytes the file held when the buffer was filled are
// handed out; a request beyond them reads again.
class ReadAhead {
 public:
  // Up to n bytes at offset (fewer only at the end of the file).
  std::size_t readAt(int fd, unsigned char* out, std::size_t n, std::int64_t offset);

 private:
  std::vector<unsigned char> buffer_ = std::vector<unsigned char>(kReadAheadBytes);
  std::int64_t start_ = 0;
  std::size_t filled_ = 0;
};

// FOut.dat with the blocks produced since the last pacing sleep, written in
// one piece before it (and at the end), always whole frames.
class Output {
 public:
  Output(int fd, std::string path) : fd_(fd), path_(std::move(path)) { pending_.reserve(2 * kReadAheadBytes); }
  void append(std::span<const unsigned char> frames) { pending_.insert(pending_.end(), frames.begin(), frames.end()); }
  // Large enough to write without waiting for the pacing.
  bool full() const { return pending_.size() >= kReadAheadBytes; }
  std::size_t pending() const { return pending_.size(); }
  // The file's length as written so far.
  std::int64_t written() const { return fdLength(fd_); }
  int fd() const { return fd_; }
  // False (reported) when the file cannot be written; error() says why.
  bool flush();
  const std::string& error() const { return error_; }

 private:
  int fd_;
  std::string path_;
  std::vector<unsigned char> pending_;
  std::string error_;
};

// `samples` 8-bit (unsigned) or 16-bit (little-endian) samples of raw as
// -1..1 into in, the rest of in zeroed.
void decodeChannel(const unsigned char* raw, std::size_t samples, int bits, std::span<double> in);

// One block's output as 16-bit little-endian stereo frames (second empty:
// first on both sides). True when every sample is 0.
bool buildFrames(std::span<const double> first, std::span<const double> second, std::vector<unsigned char>& bytes);

}  // namespace orbi
