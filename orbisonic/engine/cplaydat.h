// CPlayDat: streams the processed output FOut.dat to the sound device while
// Tempowarp is still appending to it.
//
// The transport keeps one current instance and replaces it at the start of
// every run, then calls FileName, InitDirectSound and PlayDatFile in this
// order. Device objects, the file handle and the segment bookkeeping live
// once per process (the module state below), shared by whichever instance is
// current.
//
// The buffer is a ring of 16 segments of 90 ms (NotifySize bytes each).
// Playback starts with two silent segments; at every "segment played"
// notification one segment is read from FOut.dat and written two segments
// ahead of the play position. A short read leaves zeros (played as silence)
// and loses nothing: the next refill continues where the read stopped.
//
// Threads: every method runs on the owner's (GUI) thread. Notifications
// reach EngineHost::DXCallback on that thread one at a time: through a
// QSocketNotifier when a Qt application exists, otherwise when the owner
// calls PumpSoundEvents() (for example after poll() on SoundEventFd()).
// Nothing here throws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sound/device.h"
#include "orbisonic/engine/engine_host.h"
#include "common/motion/pan_volume.h"

namespace orbi {

class CPlayDat : public PanVolume {
 public:
  explicit CPlayDat(EngineHost& host);
  ~CPlayDat() override = default;
  CPlayDat(const CPlayDat&) = delete;
  CPlayDat& operator=(const CPlayDat&) = delete;

  // Starts Recorder (live source: host FileSourceRun() false) and Tempowarp
  // from the application folder, without arguments, and waits until
  // FileNameDat exists. A worker that cannot be started fails at once; the
  // output must appear within OutputWaitLimitMs() (10 s). On failure:
  // returns false, LastErrorText() says why, the run keys are set idle
  // (Mode "OFF", Play "OFF", CheackPause "False") and the workers this call
  // started are ended.
  bool FileName(const std::string& FileNameDat);

  // Opens the default device (a new connection), registers DirectXForm as
  // the notification target and sets up the streaming buffer. Returns 0 or
  // the code of the failed step (text in LastErrorText()): DSERR_NODRIVER at
  // once when no sound server runs, DSERR_ALREADYINITIALIZED on a second
  // call on the same instance. A buffer that cannot be set up (FOut.dat
  // missing, device refusal) does not fail the call; nothing plays then.
  std::int32_t InitDirectSound(EngineHost* DirectXForm, std::int16_t Channel, std::int32_t SamplesPerSec,
                               std::int16_t BitsPerSample);

  // Play (or resume from the paused position), pause, stop. Failures are
  // ignored. StopDatFile releases the buffer, the file and the event.
  void PlayDatFile();
  void PauseDatFile();
  void StopDatFile();

  // Hundredths of a decibel -10000..0 / pan -10000..10000. Out of range:
  // false, LastErrorText() holds the invalid-parameter text, nothing
  // changes. Without a buffer the value is only stored.
  bool DatVolume(std::int32_t Volume) override;
  bool DatBalance(std::int32_t Balance) override;

  // Refills one segment if eventID is the engine's event; true when the
  // refill succeeded. Any other id changes nothing and gives false.
  bool HandleNotifications(std::int32_t eventID);

  // Keeps the text of `code` in LastErrorText() and returns the code; 0
  // leaves the text unchanged.
  std::int32_t DescribeDsError(std::int32_t code);

  std::int32_t storedVolume() const { return volume_; }
  std::int32_t storedPan() const { return pan_; }
  bool EngineInitialised() const { return engineInitialised_; }

  // Module state, read-only views.
  static const std::string& LastErrorText();
  static std::int32_t NotifySize();
  static std::int32_t StreamBufferBytes();
  static std::int32_t NextWriteOffset();
  static std::int32_t NotifyEventId();
  // Cursor corrections, short reads and failed reads since the last
  // InitDirectSound (diagnostics and tests).
  struct Stats {
    std::uint64_t refills = 0;
    std::uint64_t corrections = 0;
    std::uint64_t shortReads = 0;
    std::uint64_t failedReads = 0;
  };
  static const Stats& RefillStats();
  // The device of the current run (tests reach the virtual backend here).
  static sound::Device* CurrentDevice();
  static sound::PlaybackBuffer* StreamBuffer();

  // For owners without a Qt event loop: readable when notifications wait;
  // PumpSoundEvents() delivers them. -1 / no-op without a device.
  static int SoundEventFd();
  static void PumpSoundEvents();

  static int OutputWaitLimitMs();
  static void SetOutputWaitLimitMs(int ms);

 private:
  void CreateStreamBuffer(std::int16_t Channel, std::int32_t SamplesPerSec, std::int16_t BitsPerSample);
  bool RefillSegment();
  void UpdateProgress();
  bool failRunStart(const std::string& why, const std::vector<int>& startedPids);

  EngineHost& host_;
  std::string g_szVocalFile;
  std::int32_t volume_ = 0;
  std::int32_t pan_ = 0;
  bool engineInitialised_ = false;
};

}  // namespace orbi
