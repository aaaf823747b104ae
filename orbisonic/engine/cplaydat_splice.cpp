// CPlayDat's part of a seek: Tempowarp appends the new sound to FOut.dat
// after what it had already written; the engine skips what lies between its
// read position and that offset, with a short crossfade from the sound it
// was playing, so the place changes about two segments after the call and
// without a click. Every byte is read once.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "common/posix.h"
#include "orbisonic/engine/cplaydat.h"

namespace orbi {

namespace {

constexpr double kSpliceFadeMs = 5.0;

}  // namespace

bool CPlayDat::FollowSplice(std::int64_t offset) {
  if (outputFileHandle_ < 0 || notifySize_ <= 0 || offset < 0) return false;
  const auto fadeBytes = static_cast<std::size_t>(std::lround(kSpliceFadeMs / 1000.0 * run_.sampleRate)) * 4;
  spliceOld_.assign(std::min<std::size_t>(fadeBytes, static_cast<std::size_t>(notifySize_)), 0);
  pendingSplice_ = offset;
  return true;
}

std::int64_t CPlayDat::joinSplice(std::int64_t got) {
  const std::int64_t offset = pendingSplice_;
  pendingSplice_ = -1;
  const off_t after = ::lseek(outputFileHandle_, 0, SEEK_CUR);
  if (after < 0 || after - got >= offset) return got;  // already reading the new sound
  // The old sound's first few milliseconds go into the fade; the rest is skipped.
  const std::size_t fade = std::min<std::size_t>(spliceOld_.size(), block_.size());
  std::memcpy(spliceOld_.data(), block_.data(), fade);
  if (static_cast<std::size_t>(got) < fade) std::memset(spliceOld_.data() + got, 0, fade - static_cast<std::size_t>(got));
  std::memset(block_.data(), 0, block_.size());
  std::int64_t fresh = 0;
  if (::lseek(outputFileHandle_, static_cast<off_t>(offset), SEEK_SET) >= 0) {
    ssize_t n = -1;
    do n = ::read(outputFileHandle_, block_.data(), block_.size());
    while (n < 0 && errno == EINTR);
    fresh = std::max<ssize_t>(n, 0);
    if (const auto partial = fresh % 4; partial != 0) {
      ::lseek(outputFileHandle_, -partial, SEEK_CUR);
      std::memset(block_.data() + (fresh - partial), 0, static_cast<std::size_t>(partial));
      fresh -= partial;
    }
  }
  const std::size_t samples = fade / 2;
  for (std::size_t i = 0; i < samples; ++i) {
    const double w = 0.5 - 0.5 * std::cos(M_PI * (static_cast<double>(i / 2) + 0.5) / static_cast<double>(samples / 2));
    const double v = getLe16(&spliceOld_[2 * i]) * (1 - w) + getLe16(&block_[2 * i]) * w;
    putLe16(&block_[2 * i], static_cast<std::int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0))));
  }
  spliceFedAt_ = totalBytesFed_;
  // The fade is heard as a full segment even when the new sound is short.
  return std::max<std::int64_t>(fresh, static_cast<std::int64_t>(fade));
}

}  // namespace orbi
