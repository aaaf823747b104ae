/*
 * Turns a run and its fed bytes into the meter's percent: P seconds heard over T seconds of
 * playing time, both rounded, times 100, or a fault text when the rate, the time or the 16-bit
 * narrowing fails.
 */
#include "orbisonic/engine/progress_figure.h"

#include "common/rounding.h"

namespace orbi {

namespace {

std::int16_t toInt16Checked(double v, bool* ok) {
  const std::int32_t r = roundToInt32(v);
  *ok = r >= -32768 && r <= 32767;
  return static_cast<std::int16_t>(r);
}

}  // namespace

ProgressFigure progressFigure(const EngineRun& run, std::int64_t fedBytes) {
  const std::int32_t rate = run.sampleRate;
  if (rate <= 0 || run.itemFrames < 0) return {0, "The play-list item's WAV header cannot be read."};
  const double speed = run.soundSpeedFactor;
  const double totalSeconds = speed == 0.0 ? 0.0 : static_cast<double>(run.itemFrames) / (rate / speed);
  const std::int32_t T = roundToInt32(totalSeconds);
  if (T == 0) return {0, "The play-list item has no playing time."};
  // For example, rate 44100, 441000 frames and speed 1 give T = 10; 882000 bytes fed give P = 5
  // and so 50 percent.
  const std::int32_t P = roundToInt32(static_cast<double>(fedBytes) / rate / 4.0);
  bool ok = false;
  const std::int16_t percent = toInt16Checked(static_cast<double>(P) / T * 100.0, &ok);
  if (!ok) return {0, "Overflow"};
  return {percent, nullptr};
}

}  // namespace orbi
