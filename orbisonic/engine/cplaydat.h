// CPlayDat: streams the processed output FOut.dat to the sound device while
// Tempowarp is still appending to it.
//
// The transport makes one engine per run, handing it the run (EngineRun)
// and the view it reports to, then calls FileName, InitDirectSound (when
// FileName's start has succeeded) and PlayDatFile. Everything of a run
// lives in its engine: the device connection, the streaming buffer, the
// file handle, the segment bookkeeping, the byte counter and the workers it
// started. Data goes one way: the window calls the engine (transport, knobs,
// volume, pan); the engine reports to its EngineView (progress, logo panel,
// busy pointer, device loss) and never asks the window for anything.
//
// The buffer is a ring of 16 segments of 90 ms (NotifySize bytes each).
// Playback starts with two silent segments; at every "segment played"
// notification one segment is read from FOut.dat (OutputReader) and written
// two segments ahead of the play position.
//
// Threads: every method runs on the owner's (GUI) thread. The engine takes
// its own device notifications on that thread, one at a time, between the
// owner's calls: through a QSocketNotifier when a Qt application exists,
// otherwise when the owner calls PumpSoundEvents() (for example after
// poll() on SoundEventFd()). A refill does no allocation and no blocking
// call besides its one read of FOut.dat. Nothing here throws.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/motion/ball_place.h"
#include "common/motion/pan_volume.h"
#include "orbisonic/engine/engine_run.h"
#include "orbisonic/engine/device_events.h"
#include "orbisonic/engine/engine_view.h"
#include "orbisonic/engine/output_reader.h"
#include "orbisonic/engine/play_position.h"
#include "orbisonic/engine/run_launcher.h"
#include "platform/sound/device.h"

namespace orbi {

class PlayerEffect;

class CPlayDat final : public PanVolume, public BallPlaceSink, private sound::EventSink {
 public:
  // `view` must outlive the engine.
  CPlayDat(EngineView& view, const EngineRun& run);
  ~CPlayDat() override;
  CPlayDat(const CPlayDat&) = delete;
  CPlayDat& operator=(const CPlayDat&) = delete;

  // Starts Recorder (live source) and Tempowarp from the application
  // folder, without arguments, and waits on the event loop until
  // FileNameDat exists; returns at once. The view shows the busy pointer
  // meanwhile. `done(true)` when the file exists; `done(false)` when a
  // worker could not start or the output did not appear within
  // OutputWaitLimitMs() (10 s): LastErrorText() says why, the run keys are
  // idle (Mode "OFF", Play "OFF", CheackPause "False") and the workers this
  // call started have been ended. `done` never runs inside this call and not
  // after StopDatFile or the engine's end.
  void FileName(const std::string& FileNameDat, std::function<void(bool started)> done);

  // Opens the default device (a new connection), takes its notifications
  // and sets up the streaming buffer. Returns 0 or the code of the failed
  // step (text in LastErrorText()): DSERR_NODRIVER at once when no sound
  // server runs, DSERR_ALREADYINITIALIZED on a second call on the same
  // engine. A buffer that cannot be set up (FOut.dat missing, device
  // refusal) does not fail the call; nothing plays then.
  std::int32_t InitDirectSound(std::int16_t Channel, std::int32_t SamplesPerSec, std::int16_t BitsPerSample);

  // Play (or resume from the paused position), pause, stop. Failures are
  // ignored. StopDatFile also ends a run start still waiting, and releases
  // the buffer, the file and the event; the device stays until the engine
  // ends.
  void PlayDatFile();
  void PauseDatFile();
  void StopDatFile();

  // Hundredths of a decibel -10000..0 / pan -10000..10000. Out of range:
  // false, LastErrorText() holds the invalid-parameter text, nothing
  // changes. Without a buffer the value is only stored.
  bool DatVolume(std::int32_t Volume) override;
  bool DatBalance(std::int32_t Balance) override;

  // The ball for the effect box's effects (effect_stage.h).
  void ballTicked(const TrackSnapshot& track) override;
  void ballStill(const BallOffset& place) override;

  // The master gain (0..1, clamped) heard on top of the trajectory's
  // volume: the desktop's volume control. 1 leaves the volume as it was.
  // InitDirectSound starts from the store's MasterVolume.
  void setMasterGain(double gain);
  double masterGain() const { return masterGain_; }

  // The sound-speed knob's tempo figure changed (the meter's total time).
  void setSoundSpeedFactor(double factor) { run_.soundSpeedFactor = factor; }

  // Refills one segment if eventID is the engine's event; true when the
  // refill succeeded. Any other id changes nothing and gives false. The
  // engine calls it for its own notifications.
  bool HandleNotifications(std::int32_t eventID);

  // Keeps the text of `code` in LastErrorText() and returns the code; 0
  // leaves the text unchanged.
  std::int32_t DescribeDsError(std::int32_t code);

  // Read-only views of the run, for the owner, diagnostics and tests.
  const EngineRun& run() const { return run_; }
  // Bytes written into the streaming buffer by refills, plus the run's
  // bytesFedAtStart. 64 bits: a live run has no end.
  std::int64_t TotalBytesFed() const { return totalBytesFed_; }
  std::int32_t storedVolume() const { return volume_; }
  std::int32_t storedPan() const { return pan_; }
  bool EngineInitialised() const { return engineInitialised_; }
  const std::string& LastErrorText() const { return lastErrorText_; }
  std::int32_t NotifySize() const { return notifySize_; }
  std::int32_t StreamBufferBytes() const { return streamBufferBytes_; }
  std::int32_t NextWriteOffset() const { return nextWriteOffset_; }
  std::int32_t NotifyEventId() const { return events_.eventId(); }
  // Since InitDirectSound: refills tried and written, cursor corrections,
  // short reads and failed reads.
  struct Stats {
    std::uint64_t refills = 0;
    std::uint64_t written = 0;
    std::uint64_t corrections = 0;
    std::uint64_t shortReads = 0;
    std::uint64_t failedReads = 0;
  };
  const Stats& RefillStats() const { return stats_; }
  sound::Device* CurrentDevice() const { return device_.get(); }
  sound::PlaybackBuffer* StreamBuffer() const { return streamBuffer_.get(); }
  const RunLauncher& launcher() const { return launcher_; }
  // The run was told to end: its workers that still run after graceMs are
  // ended (see RunLauncher::endAfter / endNow).
  void endWorkersAfter(int graceMs) { launcher_.endAfter(graceMs); }
  void endWorkersNow(int graceMs) { launcher_.endNow(graceMs); }

  // For owners without a Qt event loop: readable when notifications wait;
  // PumpSoundEvents() delivers them. -1 / no-op without a device.
  int SoundEventFd() const;
  void PumpSoundEvents();

  // Bytes of FOut.dat heard so far (as of the last refill), and read.
  std::int64_t PlayedFileBytes() const { return played_; }
  std::int64_t ReadFileBytes() const { return position_.fileBytesRead(); }
  // Reaps ended workers; true while one this engine started still runs.
  bool WorkersLeft() { return launcher_.workersLeft(); }

  int OutputWaitLimitMs() const { return outputWaitLimitMs_; }
  void SetOutputWaitLimitMs(int ms) { outputWaitLimitMs_ = ms; }

  // Seek (output_reader.cpp). Tempowarp's new sound starts at byte
  // `offset` of FOut.dat: the next refill fades from what it was playing
  // into it (kSpliceFadeMs) and reads on from there. An offset the reads
  // have passed changes nothing. False without a file.
  bool FollowSplice(std::int64_t offset) {
    return notifySize_ > 0 && reader_.followSplice(offset, run_.sampleRate, notifySize_);
  }
  // TotalBytesFed where the last splice's sound starts (-1: none yet).
  std::int64_t SpliceFedAt() const { return reader_.spliceFedAt(); }
  // The owner shows the meter (its place was moved): refills only count.
  void SetProgressByOwner(bool on) { progressByOwner_ = on; }

 private:
  void onSoundEvent(std::int32_t eventId) override;
  void onDeviceLost(sound::DsResult code) override;
  void CreateStreamBuffer(std::int16_t Channel, std::int32_t SamplesPerSec, std::int16_t BitsPerSample);
  void SetEventTarget(bool on);
  bool RefillSegment();
  void UpdateProgress();
  // A trajectory volume with the master gain on it, for the device.
  std::int32_t heardVolume(std::int32_t volume) const;
  // The effect box over one segment, and the stream frame heard now
  // (cplaydat_effect.cpp).
  void applyEffect();
  std::int64_t heardFrame() const;

  EngineView& view_;
  EngineRun run_;
  RunLauncher launcher_;
  std::string vocalFile_;  // the path FileName was given (g_szVocalFile)
  std::int32_t volume_ = 0;
  std::int32_t pan_ = 0;
  double masterGain_ = 1.0;
  bool engineInitialised_ = false;
  std::int64_t totalBytesFed_ = 0;

  // The "DirectSound device": kept until the engine ends. The buffer must
  // go before it.
  std::unique_ptr<sound::Device> device_;
  std::unique_ptr<sound::PlaybackBuffer> streamBuffer_;
  DeviceEvents events_;
  OutputReader reader_;  // FOut.dat
  std::int32_t notifySize_ = 0;
  std::int32_t streamBufferBytes_ = 0;
  std::int32_t nextWriteOffset_ = 0;
  std::int16_t blockAlign_ = 4;
  std::string lastErrorText_;
  std::vector<unsigned char> block_;  // one segment, sized at set-up
  Stats stats_;
  int outputWaitLimitMs_ = 10000;
  std::unique_ptr<PlayerEffect> effect_;  // 16-bit stereo runs only
  std::int64_t writeFrame_ = 0;           // stream frame at nextWriteOffset_
  PlayPosition position_;
  PlayPositionKey positionKey_;
  std::int64_t played_ = 0;
  bool progressByOwner_ = false;
};

}  // namespace orbi
