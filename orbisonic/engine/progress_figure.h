// The progress meter's figure for a run: the seconds heard so far (the
// bytes fed, 4 to a frame) against the item's playing time at the
// sound-speed knob's tempo, both rounded to whole seconds, as a percent.
#pragma once

#include <cstdint>

#include "orbisonic/engine/engine_run.h"

namespace orbi {

struct ProgressFigure {
  std::int16_t percent = 0;
  // Why there is no figure (the engine's LastErrorText); null when there is.
  const char* fault = nullptr;
};

ProgressFigure progressFigure(const EngineRun& run, std::int64_t fedBytes);

}  // namespace orbi
