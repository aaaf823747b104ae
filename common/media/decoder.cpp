/*
 * Opens audio through libsndfile behind a handle that closes itself, refusing headers that report
 * no channels or no sample rate. describeAudio fills AudioInfo from that open, then reads one
 * frame near the end, so a truncated file fails here rather than partway through playback.
 */
#include "common/media/decoder.h"

#include <algorithm>
#include <vector>

namespace orbi::media {

SndFile openAudio(const std::string& path, SF_INFO& info, std::string& why) {
  info = SF_INFO{};
  SndFile f(sf_open(path.c_str(), SFM_READ, &info));
  if (!f) {
    // No handle exists after a failed open, so the null argument asks libsndfile for its last open
    // error.
    why = sf_strerror(nullptr);
  } else if (info.channels < 1 || info.samplerate < 1) {
    why = "no channels or no sample rate";
    // Closing here lets the caller see a null handle with why already set.
    f.reset();
  }
  return f;
}

int AudioInfo::pcmBits() const {
  // Only the subtype bits decide; float, compressed and other encodings fall through to 0.
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return 8;
    case SF_FORMAT_PCM_16: return 16;
    case SF_FORMAT_PCM_24: return 24;
    case SF_FORMAT_PCM_32: return 32;
    default: return 0;
  }
}

AudioInfo describeAudio(const std::string& path) {
  AudioInfo a;
  SF_INFO info{};
  SndFile f = openAudio(path, info, a.why);
  if (!f) return a;
  a.channels = info.channels;
  a.rate = info.samplerate;
  a.frames = std::max<sf_count_t>(info.frames, 0);
  a.format = info.format;
  // A few frames short of the end: a compressed stream cut short cannot
  // seek there (an estimated MP3 length may be a little long).
  if (a.frames > 0 && info.seekable) {
    // A fifth of a second back, at least one frame and never before frame 0: at 44100 Hz with
    // 100000 frames, back is 8820 and the seek goes to frame 91180.
    const sf_count_t back = std::min<sf_count_t>(a.frames, std::max(1, a.rate / 5));
    std::vector<float> frame(static_cast<std::size_t>(a.channels));
    if (sf_seek(f.get(), a.frames - back, SEEK_SET) < 0 || sf_readf_float(f.get(), frame.data(), 1) != 1) {
      a.why = "the file ends before its last frame (cut short?)";
      return a;
    }
  }
  a.ok = true;
  return a;
}

}  // namespace orbi::media
