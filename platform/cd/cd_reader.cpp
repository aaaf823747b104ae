// The reader thread of the CD device: plays a run of sectors into the line
// at the disc's pace, and how a command stops it.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/cd/cd_commands.h"

namespace orbi::cd {

namespace {

using Clock = std::chrono::steady_clock;

// A reader step of 1/15 s: short enough that stop, pause and seek are taken
// at once, long enough that a drive is not asked for single sectors.
constexpr int kChunkSectors = 5;
// How long a command waits for the reader's current read to end.
constexpr auto kReaderJoinBound = std::chrono::milliseconds(1000);
// Behind by more than this (a slow read), the pace starts afresh instead of
// catching up in a burst.
constexpr auto kMaxLag = std::chrono::milliseconds(250);

enum Outcome : int { kRunning, kFinished, kNoDisc, kGone };

}  // namespace

struct CdCommands::Playback {
  std::shared_ptr<CdDrive> drive;
  std::shared_ptr<CdLine> line;
  std::int32_t end = 0;
  std::atomic<std::int32_t> sector{0};
  std::atomic<bool> stop{false};
  std::atomic<int> outcome{kRunning};
  std::mutex mutex;
  std::condition_variable wake;
  bool done = false;  // under mutex

  bool stopRequested() const { return stop.load(std::memory_order_acquire); }
};

std::int32_t CdCommands::position() const {
  return playback_ ? playback_->sector.load(std::memory_order_acquire) : position_;
}

void CdCommands::startReader(std::int32_t from, std::int32_t to) {
  auto pb = std::make_shared<Playback>();
  pb->drive = drive_;
  pb->line = line_;
  pb->end = to;
  pb->sector.store(from);
  playback_ = pb;
  mode_ = Mode::playing;
  reader_ = std::thread([pb] { readLoop(pb); });
}

void CdCommands::stopReader(bool flush) {
  if (!playback_) return;
  auto pb = playback_;
  pb->stop.store(true, std::memory_order_release);
  bool done;
  {
    std::unique_lock lock(pb->mutex);
    pb->wake.notify_all();
    done = pb->wake.wait_for(lock, kReaderJoinBound, [&] { return pb->done; });
  }
  // A read that does not end in time is left to end by itself; the thread
  // owns what it uses and writes nothing after the stop.
  if (done) reader_.join();
  else reader_.detach();
  position_ = pb->sector.load(std::memory_order_acquire);
  const int outcome = pb->outcome.load();
  playback_.reset();
  if (flush && lineOpen_) line_->flush();
  mode_ = Mode::stopped;
  if (outcome == kNoDisc || outcome == kGone) {
    tocValid_ = false;
    lastState_ = outcome == kGone ? CdDriveState::gone : CdDriveState::noDisc;
  }
}

void CdCommands::reapReader() {
  if (!playback_) return;
  {
    std::lock_guard lock(playback_->mutex);
    if (!playback_->done) return;
  }
  stopReader(false);
}

// The reader thread: reads at 75 sectors a second, never faster, and hands
// the frames to the line. Holds its own references, so a reader that a
// command had to leave behind ends safely on its own.
void CdCommands::readLoop(const std::shared_ptr<Playback>& pb) {
  std::vector<std::uint8_t> bytes(kChunkSectors * kSectorBytes);
  std::vector<std::int16_t> frames(kChunkSectors * kFramesPerSector * 2);
  const auto perSector = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / kSectorsPerSecond;
  auto origin = Clock::now();
  std::int64_t sent = 0;
  int outcome = kFinished;
  while (!pb->stopRequested()) {
    const std::int32_t s = pb->sector.load(std::memory_order_relaxed);
    if (s >= pb->end) break;
    const int n = std::min<std::int32_t>(kChunkSectors, pb->end - s);
    const CdReadResult r = pb->drive->readAudio(s, n, bytes.data());
    if (r != CdReadResult::ok) {
      outcome = r == CdReadResult::gone ? kGone : kNoDisc;
      break;
    }
    if (pb->stopRequested()) break;
    const std::size_t count = static_cast<std::size_t>(n) * kFramesPerSector;
    for (std::size_t i = 0; i < count * 2; ++i)
      frames[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    pb->line->write(frames.data(), count);
    pb->sector.store(s + n, std::memory_order_release);
    sent += n;
    auto due = origin + perSector * sent;
    const auto now = Clock::now();
    if (now > due + kMaxLag) {
      origin = now - perSector * sent;
      due = now;
    }
    std::unique_lock lock(pb->mutex);
    pb->wake.wait_until(lock, due, [&] { return pb->stopRequested(); });
  }
  pb->outcome.store(outcome);
  std::lock_guard lock(pb->mutex);
  pb->done = true;
  pb->wake.notify_all();
}

}  // namespace orbi::cd
