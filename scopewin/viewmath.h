// The view values and drawing maths of the waveform strip, free of Qt so
// they can be tested on their own. Pixels are picture-area pixels; frames
// are stereo 16-bit frames of FOut.dat (interleaved, first channel first).
#pragma once

#include <cstdint>
#include <vector>

#include "common/store/protocol.h"

namespace orbi::scope {

using proto::kTwipsPerPixel;

// Window 4365 x 840 twips; the picture area is 4395 x 855 twips at
// (-10, 0), slightly larger than the window so no border shows.
inline constexpr int kWindowWidthTwips = 4365;
inline constexpr int kWindowHeightTwips = 840;
inline constexpr int kPictureLeftTwips = -10;
inline constexpr int kPictureWidthTwips = 4395;
inline constexpr int kPictureHeightTwips = 855;
// The strip sits this far right of and below the main window's waveform area.
inline constexpr int kOffsetLeftTwips = 5;
inline constexpr int kOffsetTopTwips = 22;
// Geometry keys hold this until the main program has written them.
inline constexpr double kGeometryUnset = -8000.0;

// Nearest pixel, halves to even.
int twipsToPixels(double twips);

// Frames shown per refresh from the playback's notification size in bytes:
// round(notifyBytes / k), k = 7.936 at 22050 Hz and 7.2 at any other rate.
// Gives 1000 at 22050 Hz (7936) and 2205 at 44100 Hz (15876). Never above
// kMaxStepFrames; 0 or less means "not published yet".
inline constexpr std::int64_t kMaxStepFrames = 1 << 20;
std::int64_t StepFrames(std::int64_t sampleRateHz, std::int64_t notifyBytes);

// Seconds between refreshes: StepFrames / Fs.
double StepPeriodSeconds(std::int64_t stepFrames, std::int64_t sampleRateHz);

// Frames per drawn point: floor(stepFrames / (2 * widthPixels)), at least 1.
std::int64_t PointStride(std::int64_t stepFrames, int widthPixels);

// Points per channel for a slice of `frames` frames: floor((frames-1)/stride)+1.
std::int64_t PointCount(std::int64_t frames, std::int64_t stride);

// m = round(heightPixels / 4.2): the first channel's zero line is at y = m,
// the second's at 3.2 m.
int TraceUnit(int heightPixels);

struct Pixel {
  int x = 0;
  int y = 0;
  friend bool operator==(const Pixel&, const Pixel&) = default;
};

struct Traces {
  std::vector<Pixel> first;   // drawn green
  std::vector<Pixel> second;  // drawn red
};

// The two polylines for one slice. `interleaved` holds `frames` stereo
// frames (frames <= stepFrames). Point j < points-1 takes frame j*stride at
// x = round(W * j * stride / (stepFrames - 1)); the last point takes the
// slice's last frame at x = round(W * (frames - 1) / (stepFrames - 1)).
// out's vectors are reused (no allocation once they have grown).
void TracePoints(const std::int16_t* interleaved, std::int64_t frames, std::int64_t stepFrames,
                 std::int64_t stride, int widthPixels, int heightPixels, Traces& out);

}  // namespace orbi::scope
