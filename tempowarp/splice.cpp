#include "tempowarp/splice.h"

#include <algorithm>
#include <cmath>

#include "common/store/keys.h"
#include "common/store/settings.h"

namespace orbi {

namespace {

// Raised-cosine weight of the new sound at frame i of a fade of length len.
double fadeIn(std::size_t i, std::size_t len) {
  return 0.5 - 0.5 * std::cos(M_PI * (static_cast<double>(i) + 0.5) / static_cast<double>(len));
}

}  // namespace

Splicer::Splicer(int n, int fs, bool stereo)
    : n_(n), fs_(fs), stereo_(stereo), fadeFrames_(static_cast<std::size_t>(std::lround(kSpliceFadeSeconds * fs))) {
  const StretchFactors widest = clampedFactors(kMaxTimeFactor * kMaxPitchFactor, kMaxPitchFactor);
  const std::size_t block = maxBlockOutput(n, widest);
  tailA_.assign(block, 0.0);
  tailB_.assign(block, 0.0);
  // The old block, and the new chain's start-up and first sound.
  const int warm = static_cast<int>(std::ceil(4.0 / kMinTimeFactor)) + 6;
  const std::size_t room = block * (2 + static_cast<std::size_t>(warm));
  a_.assign(room, 0.0);
  b_.assign(room, 0.0);
}

Splicer::Jump Splicer::check(const std::string& seekText, const std::string& loopText, std::int64_t readFrame,
                             std::int64_t lengthFrames, bool flushing, const StretchFactors& f) {
  const auto seek = parseSeek(seekText);
  if (seek && seek->seq != doneSeq_) {
    doneSeq_ = seek->seq;
    pendingSeq_ = seek->seq;
    target_ = std::min(seek->frame, lengthFrames);
    return Jump::Seek;
  }
  if (staleLoop_ && loopText == *staleLoop_) return Jump::None;
  staleLoop_.reset();
  const auto loop = parseLoop(loopText);
  if (!loop || loop->a >= lengthFrames) return Jump::None;
  // What is heard now left the engine 4N output samples after it was read.
  const auto latency = static_cast<std::int64_t>(std::llround(4.0 * n_ / f.timeFactor()));
  if (readFrame - latency < std::min(loop->b, lengthFrames) && !flushing) return Jump::None;
  target_ = loop->a;
  return Jump::Loop;
}

void Splicer::start(const std::string& seekText, const std::string& loopText) {
  const auto seek = parseSeek(seekText);
  doneSeq_ = seek ? seek->seq : -1;
  if (parseLoop(loopText)) staleLoop_ = loopText;
}

bool Splicer::pending(const std::string& seekText) const {
  const auto seek = parseSeek(seekText);
  return mark_.has_value() || (seek && seek->seq != doneSeq_);
}

int Splicer::maxWarmBlocks(const StretchFactors& f) const {
  // The start-up is 4N engine samples, N * time factor of them a block;
  // two more blocks for the searches' shift.
  // A few more for the fade's length of new sound.
  return static_cast<int>(std::ceil(4.0 / f.timeFactor())) + 6;
}

void Splicer::takeTail(StretchChannel& first, StretchChannel& second, const StretchFactors& f) {
  const auto a = first.process(f);
  tailUsed_ = a.size();
  std::copy(a.begin(), a.end(), tailA_.begin());
  if (stereo_) {
    const auto b = second.process(f);
    std::copy(b.begin(), b.end(), tailB_.begin());
  }
}

void Splicer::startNew() {
  used_ = 0;
  started_ = false;
}

void Splicer::takeNew(StretchChannel& first, StretchChannel& second, const StretchFactors& f) {
  const auto a = first.process(f);
  const auto b = stereo_ ? second.process(f) : std::span<const double>{};
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The fresh chain's start-up is exact silence: dropped.
    if (!started_ && a[i] == 0.0 && (!stereo_ || b[i] == 0.0)) continue;
    started_ = true;
    a_[used_] = a[i];
    if (stereo_) b_[used_] = b[i];
    ++used_;
  }
}

void Splicer::join(Jump jump) {
  const auto fade = std::min(tailUsed_, fadeFrames_);
  if (jump == Jump::Loop) {
    // Crossfade within the stream: the old block's first frames over the new sound's.
    const std::size_t len = std::max(used_, fade);
    std::fill(a_.begin() + static_cast<std::ptrdiff_t>(used_), a_.begin() + static_cast<std::ptrdiff_t>(len), 0.0);
    std::fill(b_.begin() + static_cast<std::ptrdiff_t>(used_), b_.begin() + static_cast<std::ptrdiff_t>(len), 0.0);
    for (std::size_t i = 0; i < fade; ++i) {
      const double w = fadeIn(i, fade);
      a_[i] = tailA_[i] * (1 - w) + a_[i] * w;
      if (stereo_) b_[i] = tailB_[i] * (1 - w) + b_[i] * w;
    }
    used_ = len;
    newStart_ = 0;
    return;
  }
  // Seek: the old sound's fade-out, then the new sound untouched.
  std::copy_backward(a_.begin(), a_.begin() + static_cast<std::ptrdiff_t>(used_),
                     a_.begin() + static_cast<std::ptrdiff_t>(used_ + fade));
  if (stereo_)
    std::copy_backward(b_.begin(), b_.begin() + static_cast<std::ptrdiff_t>(used_),
                       b_.begin() + static_cast<std::ptrdiff_t>(used_ + fade));
  for (std::size_t i = 0; i < fade; ++i) {
    const double keep = 1 - fadeIn(i, fade);
    a_[i] = tailA_[i] * keep;
    if (stereo_) b_[i] = tailB_[i] * keep;
  }
  newStart_ = fade;
  used_ += fade;
}

void Splicer::markSplice(std::int64_t outBytes) { mark_ = SpliceMark{pendingSeq_, outBytes, target_}; }

void Splicer::announce(SharedSettings& store) {
  if (!mark_) return;
  store.write(keys::SpliceOut, spliceText(*mark_));
  mark_.reset();
}

}  // namespace orbi
