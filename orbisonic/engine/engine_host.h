// What the playback engine needs of the main window besides the meter and
// the logo panel (EngineView): the run flags it reads, the byte counter it
// updates, the tempo figure and the current play-list item, and the
// notification callback. The main window implements it; tests implement it.
// Every call is made on the owner's (GUI) thread.
#pragma once

#include <cstdint>

#include "orbisonic/engine/engine_view.h"

namespace orbi {

class EngineHost {
 public:
  virtual ~EngineHost() = default;

  // A sound notification, one at a time, never while another call of the
  // window runs. The window passes eventID to HandleNotifications of its
  // current engine, creating an empty engine first if there is none.
  virtual void DXCallback(std::int32_t eventID) = 0;
  // The sound server went away mid-run: playback has stopped and
  // CPlayDat::LastErrorText() says why. The next run connects again.
  virtual void DXDeviceLost() {}

  // The run being set up has a prepared file as source (else: live source).
  virtual bool FileSourceRun() const = 0;
  virtual bool CdSourceOn() const = 0;
  // Bytes fed to the device since the transport reset it at play start.
  virtual std::int32_t TotalBytesFed() const = 0;
  virtual void setTotalBytesFed(std::int32_t bytes) = 0;
  // The tempo figure of the sound-speed knob (0 until the knob was handled).
  virtual double SoundSpeedFactor() const = 0;
  // Total frames and sample rate from the header of the WAV file of the
  // play-list item StartPlayFile. False when there is no such item or its
  // header cannot be read; must show nothing (it runs every 90 ms).
  virtual bool PlayItemWav(std::int32_t* frames, std::int32_t* sampleRate) = 0;

  virtual EngineView& engineView() = 0;
};

}  // namespace orbi
