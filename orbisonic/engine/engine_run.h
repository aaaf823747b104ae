// What a run tells the playback engine up front. The engine keeps its own
// copy and counters; the window changes it only through calls on the engine
// (setSoundSpeedFactor), never by being asked.
#pragma once

#include <cstdint>

namespace orbi {

enum class SourceKind {
  File,  // a prepared play-list file: only Tempowarp is started
  Live,  // microphone or line input: Recorder is started before Tempowarp
  Cd,    // the CD: the progress meter is left untouched
};

struct EngineRun {
  SourceKind source = SourceKind::File;
  // The play-list item the meter measures (its WAV header): total frames
  // and frames per second. sampleRate <= 0: no item, or a header that could
  // not be read; the meter then stays as it is.
  std::int64_t itemFrames = 0;
  std::int32_t sampleRate = 0;
  // The tempo figure of the sound-speed knob when the run starts (0 until
  // the knob was handled: the meter cannot compute a total then).
  double soundSpeedFactor = 0.0;
  // Bytes already fed when the run starts (0: playback starts the meter at 0).
  std::int64_t bytesFedAtStart = 0;
};

}  // namespace orbi
