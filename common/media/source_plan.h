// What a source file is and how it becomes the channel files: a canonical
// WAV (16-bit PCM, format tag 1, 22050 or 44100 Hz, mono or stereo) is
// split as it is; anything else libsndfile decodes is converted to 16-bit
// 44100 Hz, mono or stereo (convert.h); the rest is refused with what the
// decoder said. Any thread; no boxes, no store.
#pragma once

#include <cstdint>
#include <string>

#include "common/media/decoder.h"

namespace orbi {

struct SourcePlan {
  bool accepted = false;
  bool canonical = false;
  std::string why;  // the decoder's words when refused
  // The source as found: its frames and rate give the list's "Time".
  std::int64_t sourceFrames = 0;
  std::int32_t sourceRate = 0;
  int sourceChannels = 0;
  int sourceBits = 0;  // integer PCM bits (8..32), 0 otherwise
  // The channel files it will give.
  std::int32_t rate = 0;
  int channels = 0;
  double seconds() const { return sourceRate > 0 ? double(sourceFrames) / sourceRate : 0.0; }
};

SourcePlan PlanSource(const std::string& path);

// The line the "Wrong File Format" box adds for a refused plan.
std::string decoderLine(const SourcePlan& plan);

}  // namespace orbi
