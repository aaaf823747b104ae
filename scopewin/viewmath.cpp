/*
 * Turns twips, notification sizes and 16-bit stereo frames into the strip's pixel sizes, refresh
 * step and polyline points, rounding halves to even throughout. StepFrames and StepPeriodSeconds
 * set how many frames each refresh covers and how often. PointStride thins those frames to about
 * two per pixel column, and TracePoints maps one slice onto both channels' traces, scaled by
 * TraceUnit.
 */
#include "scopewin/viewmath.h"

#include <algorithm>

#include "common/rounding.h"

namespace orbi::scope {

int twipsToPixels(double twips) {
  // The clamp keeps the pixel value within ±1e9, well inside int range, before the half-even
  // rounding.
  const double px = std::clamp(twips / kTwipsPerPixel, -1.0e9, 1.0e9);
  return roundHalfEven(px);
}

std::int64_t StepFrames(std::int64_t sampleRateHz, std::int64_t notifyBytes) {
  // k only exists for 22050 and 44100 Hz; other rates take the 44100 Hz
  // figure, which keeps a refresh at 50/90 of a notification period.
  const double k = sampleRateHz == 22050 ? 7.936 : 7.2;
  // A notification size of 0 or less gives a count of 0 or less, which callers read as not
  // published; the min only caps the top.
  const std::int64_t frames = roundHalfEven64(static_cast<double>(notifyBytes) / k);
  return std::min(frames, kMaxStepFrames);
}

double StepPeriodSeconds(std::int64_t stepFrames, std::int64_t sampleRateHz) {
  if (sampleRateHz <= 0) return 0.0;
  return static_cast<double>(stepFrames) / static_cast<double>(sampleRateHz);
}

std::int64_t PointStride(std::int64_t stepFrames, int widthPixels) {
  if (widthPixels <= 0) return std::max<std::int64_t>(stepFrames, 1);
  // Example: 2205 frames on a 291-pixel picture give floor(2205 / 582) = 3 frames per point; 1000
  // frames give floor(1.72) = 1.
  return std::max<std::int64_t>(stepFrames / (2 * static_cast<std::int64_t>(widthPixels)), 1);
}

std::int64_t PointCount(std::int64_t frames, std::int64_t stride) {
  if (frames <= 0 || stride <= 0) return 0;
  // Example: 1000 frames at stride 3 give 999 / 3 + 1 = 334 points per channel.
  return (frames - 1) / stride + 1;
}

// Example: a 57-pixel picture gives round(13.57) = 14.
int TraceUnit(int heightPixels) { return roundHalfEven(heightPixels / 4.2); }

void TracePoints(const std::int16_t* interleaved, std::int64_t frames, std::int64_t stepFrames,
                 std::int64_t stride, int widthPixels, int heightPixels, Traces& out) {
  out.first.clear();
  out.second.clear();
  const std::int64_t points = PointCount(frames, stride);
  if (points <= 0) return;
  const double m = TraceUnit(heightPixels);
  const double w = widthPixels;
  // A one-frame step would divide by zero; it draws at x = 0.
  const double span = static_cast<double>(std::max<std::int64_t>(stepFrames - 1, 1));
  auto add = [&](std::int64_t frame, double x) {
    const double v1 = interleaved[2 * frame];
    const double v2 = interleaved[2 * frame + 1];
    const int xi = roundHalfEven(x);
    // Full scale swings each trace by m around its zero line: the first spans about 0..2m, the
    // second 2.2m..4.2m, so the two fill the height without overlapping.
    out.first.push_back({xi, roundHalfEven(m - v1 * m / 32768.0)});
    out.second.push_back({xi, roundHalfEven(3.2 * m - v2 * m / 32768.0)});
  };
  // Stops one point short so the last point is always the slice's final frame: 1000 frames at
  // stride 3 take frames 0..996, then 999.
  for (std::int64_t j = 0; j + 1 < points; ++j) {
    const std::int64_t frame = j * stride;
    add(frame, w * static_cast<double>(frame) / span);
  }
  add(frames - 1, w * static_cast<double>(frames - 1) / span);
}

}  // namespace orbi::scope
