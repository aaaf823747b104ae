#include "common/media/source_plan.h"

#include <cstdio>
#include <cstring>

#include "common/media/convert.h"
#include "common/media/wavread.h"
#include "common/report.h"

namespace orbi {
namespace {

bool startsAsRiffWave(const std::string& path) {
  char head[12] = {};
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  const std::size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  return n == sizeof head && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0;
}

bool canonicalRate(std::int32_t r) { return r == 22050 || r == 44100; }

// The split's own reader decides: tag 1, 16 bits, a rate the workers take.
bool canonicalWav(const std::string& path, SourcePlan& p) {
  const WavInfo w = wavread(path);
  if (w.DataStart < 1 || w.FormatTag != 1 || w.BitsPerSample != 16 || !canonicalRate(w.SampleRate) ||
      w.Channels < 1 || w.Channels > 2)
    return false;
  p.accepted = p.canonical = true;
  p.sourceFrames = w.FrameCount;
  p.sourceRate = p.rate = w.SampleRate;
  p.sourceChannels = p.channels = w.Channels;
  p.sourceBits = 16;
  return true;
}

}  // namespace

SourcePlan PlanSource(const std::string& path) {
  SourcePlan p;
  const media::AudioInfo a = media::describeAudio(path);
  if (!a.ok) {
    p.why = a.why;
    // Files the split's reader has always taken, whatever libsndfile says.
    if (startsAsRiffWave(path)) canonicalWav(path, p);
    return p;
  }
  const int major = a.format & SF_FORMAT_TYPEMASK;
  // The decoder takes the file: when the split's reader cannot (a RIFX, an
  // odd header), the file is converted instead, so the reader says nothing.
  if ((major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX) && a.pcmBits() == 16 && a.channels <= 2 &&
      canonicalRate(a.rate)) {
    const QuietReports quiet;
    if (canonicalWav(path, p)) return p;
  }
  p.accepted = true;
  p.sourceFrames = a.frames;
  p.sourceRate = a.rate;
  p.sourceChannels = a.channels;
  p.sourceBits = a.pcmBits();
  p.rate = media::kConvertedRate;
  p.channels = a.channels > 2 ? 2 : a.channels;
  return p;
}

std::string decoderLine(const SourcePlan& plan) {
  return "The decoder said: " + (plan.why.empty() ? std::string("nothing") : plan.why);
}

}  // namespace orbi
