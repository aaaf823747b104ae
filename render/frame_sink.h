// orbisonic-render's writing side: each processed chunk's blocks in order,
// with Tempowarp's end (the flush rule of the stretch chain), the chain's
// silent start-up trimmed and the track's gains applied, into the output
// file. The calling thread only.
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/pipeline.h"
#include "render/stage_times.h"
#include "render/effect_stage.h"
#include "render/track_player.h"

namespace orbi::render {

class FrameSink {
 public:
  // track and effect may be null (no movement, "normal"). Writes to out,
  // which it does not own.
  FrameSink(SNDFILE* out, const ChainShape& shape, TrackPlayer* track, StageTimes& times,
            EffectStage* effect = nullptr);

  // Takes the chunk's blocks up to the end of the output; `total` is the
  // input's frames once known (-1 before). False when the file cannot be
  // written.
  bool take(const Chunk& k, std::int64_t total);
  // The last block has been taken.
  bool done() const { return done_; }

 private:
  // The frames of one block that are kept, from `at` in the chunk.
  void keepBlock(const double* a, const double* b, std::size_t at, std::size_t len);
  bool write(const void* data, std::size_t frames);
  bool silentAt16Bits(const double* a, const double* b, std::size_t at, std::size_t len) const;

  SNDFILE* out_;
  ChainShape shape_;
  TrackPlayer* track_;
  EffectStage* effect_;
  bool perFrame_;  // a track or an effect: every frame goes through the gains path
  StageTimes& times_;
  double scale_, lo_, hi_;
  // The chain's start-up: silent frames up to this many are dropped. When
  // the first search lands a little early sound starts before that; it is
  // kept, so only exact silence is ever dropped.
  std::int64_t trimLimit_;
  std::int64_t trim_ = 0;
  bool trimming_ = true;
  std::int64_t block_ = 0;  // index of the next block
  std::int64_t frame_ = 0;  // output frames before trimming
  int flushBlocks_ = 0;
  bool done_ = false;
  // Without a track the frames kept from a chunk are one run of its packed
  // samples: the trimmed start is a prefix, the final silent block a suffix.
  std::size_t keepFrom_ = 0, keepTo_ = 0;
  bool keeping_ = false;
  // Output of the track path, converted on this thread.
  std::vector<short> shorts_;
  std::vector<int> ints_;
};

}  // namespace orbi::render
