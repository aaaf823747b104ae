// Seek and A-B loop of Tempowarp's file run. Before each block the run asks
// the Splicer whether the read position must jump: a new SeekTo request, or
// the loop's end B reached in what is being heard. A jump restarts the
// stretch chains from silence at the target (the literal algorithm run from
// that frame, its silent start-up dropped) and joins the two sounds without
// a click:
// - loop: the old chain's next block crossfades into the new sound within
//   the stream, which goes on without a gap;
// - seek: the old sound fades out before the splice, the new one starts
//   at a byte offset of FOut.dat announced in SpliceOut once it and the
//   run's lead after it are written, so the player can jump there at once
//   (and crossfade from what it was playing).
// One thread; allocates only in its constructor.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/dsp/stretch_chain.h"
#include "common/store/seek_keys.h"

namespace orbi {

class SharedSettings;

// The fade at a splice, in seconds.
inline constexpr double kSpliceFadeSeconds = 0.005;
// After a seek the run produces this much beyond its usual lead at once:
// what the player skips ahead by when it jumps to the new sound.
inline constexpr double kSpliceBurstSeconds = 0.3;
// The pacing's sleep looks for a seek this often (milliseconds).
inline constexpr int kSeekLookMs = 20;

class Splicer {
 public:
  Splicer(int n, int fs, bool stereo);

  // The SeekTo and LoopSpan texts at the run's start: older than the run,
  // so not for it until they change.
  void start(const std::string& seekText, const std::string& loopText);

  enum class Jump { None, Seek, Loop };
  // Before a block: the keys' SeekTo and LoopSpan texts, the channel files'
  // read frame and length (frames), the block's factors.
  Jump check(const std::string& seekText, const std::string& loopText, std::int64_t readFrame,
             std::int64_t lengthFrames, bool flushing, const StretchFactors& f);
  std::int64_t target() const { return target_; }
  // A seek request not yet carried out (the pause lets it through).
  bool pending(const std::string& seekText) const;

  // Carries out the jump `check` found. Files: next(first, second) and
  // moveTo(frame) as the run's channel files. Fills the output (old
  // sound's fade first, then the new sound from newStart()).
  template <class Files>
  void run(Jump jump, Files& files, StretchChannel& first, StretchChannel& second, const StretchFactors& f) {
    files.next(first, second);
    takeTail(first, second, f);
    first.setUp(n_);
    if (stereo_) second.setUp(n_);
    files.moveTo(target_);
    startNew();
    for (int block = 0; block < maxWarmBlocks(f) && !newSoundStarted(); ++block) {
      files.next(first, second);
      takeNew(first, second, f);
    }
    join(jump);
  }
  std::span<const double> outFirst() const { return {a_.data(), used_}; }
  std::span<const double> outSecond() const {
    return stereo_ ? std::span<const double>(b_.data(), used_) : std::span<const double>{};
  }
  std::size_t newStart() const { return newStart_; }

  // After a seek's old sound went out: FOut.dat's length is where the new
  // sound starts.
  void markSplice(std::int64_t outBytes);
  // Writes SpliceOut for the last seek once its sound is in FOut.dat.
  void announce(SharedSettings& store);
  bool announcing() const { return mark_.has_value(); }

 private:
  int maxWarmBlocks(const StretchFactors& f) const;
  void takeTail(StretchChannel& first, StretchChannel& second, const StretchFactors& f);
  void startNew();
  void takeNew(StretchChannel& first, StretchChannel& second, const StretchFactors& f);
  bool newSoundStarted() const { return started_ && used_ >= fadeFrames_; }
  void join(Jump jump);

  int n_, fs_;
  bool stereo_;
  std::size_t fadeFrames_;
  std::int64_t doneSeq_ = -1;
  std::optional<std::string> staleLoop_;
  std::int64_t target_ = 0;
  std::int64_t pendingSeq_ = 0;
  std::optional<SpliceMark> mark_;
  // The old chain's last block, then the output being built.
  std::vector<double> tailA_, tailB_, a_, b_;
  std::size_t tailUsed_ = 0, used_ = 0, newStart_ = 0;
  bool started_ = false;
};

}  // namespace orbi
