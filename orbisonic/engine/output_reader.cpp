// The read of one segment, and a seek's part: Tempowarp appends the new
// sound to FOut.dat after what it had already written; the reader skips what
// lies between its read position and that offset, with a short crossfade
// from the sound it was playing, so the place changes about two segments
// after the call and without a click. Every byte is read once.
#include "orbisonic/engine/output_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "common/fdio.h"
#include "common/posix.h"

namespace orbi {

namespace {

constexpr double kSpliceFadeMs = 5.0;
// A refill whose read keeps failing plays the zero block after this many tries.
constexpr int kReadAttempts = 3;

}  // namespace

bool OutputReader::open(const std::string& path) {
  close();
  fd_ = openRegular(path, O_RDONLY);
  return fd_ >= 0;
}

void OutputReader::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::int64_t OutputReader::offset() const { return fd_ >= 0 ? ::lseek(fd_, 0, SEEK_CUR) : -1; }

std::int64_t OutputReader::readSegment(std::span<unsigned char> block, std::int16_t frameBytes,
                                       std::int64_t fedBytes, std::uint64_t& failedReads) {
  std::memset(block.data(), 0, block.size());
  std::int64_t got = 0;
  if (fd_ >= 0) {
    for (int attempt = 0; attempt < kReadAttempts;) {
      const ssize_t n = ::read(fd_, block.data(), block.size());
      if (n >= 0) {
        got = n;
        break;
      }
      if (errno != EINTR) ++attempt;
      if (attempt == kReadAttempts) {
        ++failedReads;
        std::memset(block.data(), 0, block.size());
      }
    }
  }
  if (const auto partial = got % frameBytes; partial != 0) {
    ::lseek(fd_, -partial, SEEK_CUR);
    std::memset(block.data() + (got - partial), 0, static_cast<std::size_t>(partial));
    got -= partial;
  }
  if (pendingSplice_ >= 0) got = joinSplice(block, got, fedBytes);
  return got;
}

bool OutputReader::followSplice(std::int64_t offset, std::int32_t sampleRate, std::int32_t segmentBytes) {
  if (fd_ < 0 || offset < 0) return false;
  const auto fadeBytes = static_cast<std::size_t>(std::lround(kSpliceFadeMs / 1000.0 * sampleRate)) * 4;
  spliceOld_.assign(std::min<std::size_t>(fadeBytes, static_cast<std::size_t>(segmentBytes)), 0);
  pendingSplice_ = offset;
  return true;
}

std::int64_t OutputReader::joinSplice(std::span<unsigned char> block, std::int64_t got, std::int64_t fedBytes) {
  const std::int64_t offset = pendingSplice_;
  pendingSplice_ = -1;
  const off_t after = ::lseek(fd_, 0, SEEK_CUR);
  if (after < 0 || after - got >= offset) return got;  // already reading the new sound
  // The old sound's first few milliseconds go into the fade; the rest is skipped.
  const std::size_t fade = std::min<std::size_t>(spliceOld_.size(), block.size());
  std::memcpy(spliceOld_.data(), block.data(), fade);
  if (static_cast<std::size_t>(got) < fade) std::memset(spliceOld_.data() + got, 0, fade - static_cast<std::size_t>(got));
  std::memset(block.data(), 0, block.size());
  std::int64_t fresh = 0;
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) >= 0) {
    ssize_t n = -1;
    do n = ::read(fd_, block.data(), block.size());
    while (n < 0 && errno == EINTR);
    fresh = std::max<ssize_t>(n, 0);
    if (const auto partial = fresh % 4; partial != 0) {
      ::lseek(fd_, -partial, SEEK_CUR);
      std::memset(block.data() + (fresh - partial), 0, static_cast<std::size_t>(partial));
      fresh -= partial;
    }
  }
  const std::size_t samples = fade / 2;
  for (std::size_t i = 0; i < samples; ++i) {
    const double w = 0.5 - 0.5 * std::cos(M_PI * (static_cast<double>(i / 2) + 0.5) / static_cast<double>(samples / 2));
    const double v = getLe16(&spliceOld_[2 * i]) * (1 - w) + getLe16(&block[2 * i]) * w;
    putLe16(&block[2 * i], static_cast<std::int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0))));
  }
  spliceFedAt_ = fedBytes;
  // The fade is heard as a full segment even when the new sound is short.
  return std::max<std::int64_t>(fresh, static_cast<std::int64_t>(fade));
}

}  // namespace orbi
