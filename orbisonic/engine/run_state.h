// RunState: which source is on and where the current run stands. The
// transport alone writes it; the movement driver, the media controls and the
// window read it (never a widget property). GUI thread only.
#pragma once

#include <cstdint>
#include <string>

namespace orbi {

struct RunState {
  // The source buttons (at most one on).
  bool WavSourceOn = false;
  bool CdSourceOn = false;
  bool MicSourceOn = false;
  bool LineSourceOn = false;
  // The run: started from a file; its playback going on; paused by the user.
  bool FileSourceRun = false;
  bool FilePlaybackActive = false;
  bool RunPaused = false;
  bool LoopOn = false;
  bool PauseBlinkOn = false;
  bool CdPlaying = false;
  bool DoorOpen = false;
  // Items are counted from 1; 0 is none.
  std::int16_t StartPlayFile = 0;
  std::int16_t SavedPlayFile = 0;
  std::string SourceFilePath;
  std::int32_t SourceSampleRate = 0;
  // The scrolling title and its length in characters.
  std::string LogoName;
  int LogoLength = 0;
  // "PLAY" while a run started by Play goes on, "STOP" otherwise.
  std::string PlayTag = "STOP";
  // What the LED line shows: "WAV" (the insert prompt), "STAND" or "MOVE"
  // (a title that fits or scrolls), "NULL" (the prompt was cleared).
  std::string LogoTag;
  // The identity of the disc the CD list was made from.
  std::string CdIdentity;

  bool playing() const { return PlayTag == "PLAY"; }
  bool anySourceOn() const { return WavSourceOn || CdSourceOn || MicSourceOn || LineSourceOn; }
};

}  // namespace orbi
