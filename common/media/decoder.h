// Audio files through libsndfile: what a file holds, and a reader of
// interleaved float frames in blocks. The one place the player and
// orbisonic-render open audio files. Any thread; never an audio thread.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>

namespace orbi::media {

struct SndFileCloser {
  void operator()(SNDFILE* f) const { sf_close(f); }
};
using SndFile = std::unique_ptr<SNDFILE, SndFileCloser>;

// Opens path for reading; on failure null and why says what the decoder said.
SndFile openAudio(const std::string& path, SF_INFO& info, std::string& why);

struct AudioInfo {
  bool ok = false;
  std::string why;  // what the decoder said when !ok
  int channels = 0;
  int rate = 0;
  std::int64_t frames = 0;
  int format = 0;  // SF_FORMAT_* (major | subtype)
  // 8/16/24/32 for integer PCM, 0 for float, compressed and the rest.
  int pcmBits() const;
  double seconds() const { return rate > 0 ? double(frames) / rate : 0.0; }
};

// Opens the file, and checks that its last frames can be reached, so a cut
// file is refused here rather than halfway through playing it.
AudioInfo describeAudio(const std::string& path);

}  // namespace orbi::media
