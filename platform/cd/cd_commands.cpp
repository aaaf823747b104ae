#include "platform/cd/cd_commands.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>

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

bool parseUnsigned(const std::string& text, long long* value) {
  if (text.empty() || text.size() > 12) return false;
  long long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return true;
}

std::string twoDigits(long long v) {
  char text[24];
  std::snprintf(text, sizeof text, "%02lld", v);
  return text;
}

std::string msf(std::int32_t sectors) {
  const std::int32_t frames = sectors % kSectorsPerSecond;
  const std::int32_t seconds = sectors / kSectorsPerSecond;
  return twoDigits(seconds / 60) + ":" + twoDigits(seconds % 60) + ":" + twoDigits(frames);
}

std::int64_t sectorsToMs(std::int64_t sectors) { return sectors * 1000 / kSectorsPerSecond; }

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

CdCommands::CdCommands(CdDriveOpener openDrive, std::unique_ptr<CdLine> line)
    : openDrive_(std::move(openDrive)), line_(std::move(line)) {}

CdCommands::~CdCommands() {
  closeDevice();
  if (lineOpen_) line_->close();
}

CdError CdCommands::send(std::string_view command, char* reply, std::size_t length) {
  std::vector<std::string> words;
  {
    std::string lower(command);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::istringstream in(lower);
    for (std::string w; in >> w;) words.push_back(w);
  }
  // Flags that ask for waiting or sharing change nothing here: every
  // command answers when the drive has.
  for (std::size_t i = words.size(); i-- > 2;)
    if (words[i] == "wait" || words[i] == "notify" || words[i] == "shareable") words.erase(words.begin() + static_cast<std::ptrdiff_t>(i));

  std::string text;
  reapReader();
  const CdError code = dispatch(words, &text);
  if (reply && length > 0) {
    const std::size_t n = code == kCdOk ? std::min(text.size(), length - 1) : 0;
    std::memcpy(reply, text.data(), n);
    reply[n] = '\0';
  }
  return code;
}

std::string CdCommands::errorText(CdError code) const {
  switch (code) {
    case kCdOk: return "The command succeeded.";
    case kCdErrUnrecognizedKeyword: return "The CD device does not know a word of this command.";
    case kCdErrUnrecognizedCommand: return "The CD device does not know this command.";
    case kCdErrHardware: return "The CD drive or its sound line failed.";
    case kCdErrInvalidDeviceName: return "The CD device is not open.";
    case kCdErrCannotLoadDriver: return "No CD drive or disc image was found.";
    case kCdErrMissingParameter: return "The command is missing a value.";
    case kCdErrDeviceNotReady: return "There is no disc in the CD drive.";
    case kCdErrOutOfRange: return "The position or track is not on the disc.";
    case kCdErrDuplicateAlias: return "The CD device is already open.";
    case kCdErrBadTimeFormat: return "The CD device does not know this time format.";
    case kCdErrBadInteger: return "A number in the command is not valid.";
    default: return "Unknown CD device error " + std::to_string(code) + ".";
  }
}

CdError CdCommands::dispatch(std::vector<std::string>& words, std::string* reply) {
  if (words.empty()) return kCdErrUnrecognizedCommand;
  const std::string& verb = words[0];
  static const char* const kVerbs[] = {"open", "close", "set", "status", "info", "play",
                                       "seek", "pause", "resume", "stop"};
  if (std::none_of(std::begin(kVerbs), std::end(kVerbs), [&](const char* v) { return verb == v; }))
    return kCdErrUnrecognizedCommand;
  if (verb == "open") return open(words);
  if (words.size() < 2) return kCdErrMissingParameter;
  if (verb == "close" && words[1] == "all") {
    if (words.size() > 2) return kCdErrUnrecognizedKeyword;
    closeDevice();
    return kCdOk;
  }
  if (alias_.empty() || words[1] != alias_) return kCdErrInvalidDeviceName;

  if (verb == "close") {
    if (words.size() > 2) return kCdErrUnrecognizedKeyword;
    closeDevice();
    return kCdOk;
  }
  if (verb == "status") return status(words, reply);
  if (verb == "set") return set(words);
  if (verb == "play") return play(words);
  if (verb == "seek") return seek(words);
  if (verb == "info") {
    if (words.size() != 3) return words.size() < 3 ? kCdErrMissingParameter : kCdErrUnrecognizedKeyword;
    if (words[2] == "product") {
      *reply = "Orbisonic CD";
      return kCdOk;
    }
    if (words[2] != "identity") return kCdErrUnrecognizedKeyword;
    if (CdError e = requireDisc()) return e;
    *reply = cddbDiscId(toc_);
    return kCdOk;
  }
  if (words.size() > 2) return kCdErrUnrecognizedKeyword;
  if (verb == "pause" || verb == "stop") {
    if (CdError e = requireDisc()) return e;
    const bool wasPlaying = playback_ != nullptr;
    stopReader(true);
    if (verb == "stop") mode_ = Mode::stopped;
    else if (wasPlaying || mode_ == Mode::paused) mode_ = Mode::paused;
    return kCdOk;
  }
  // resume
  if (CdError e = requireDisc()) return e;
  if (mode_ == Mode::paused && !playback_) startReader(position_, playEnd_);
  return kCdOk;
}

CdError CdCommands::open(const std::vector<std::string>& words) {
  // open cdaudio [alias A]
  if (words.size() < 2) return kCdErrMissingParameter;
  if (words[1] != "cdaudio") return kCdErrCannotLoadDriver;
  std::string alias = "cdaudio";
  if (words.size() == 4 && words[2] == "alias") alias = words[3];
  else if (words.size() != 2) return words.size() == 3 && words[2] == "alias" ? kCdErrMissingParameter : kCdErrUnrecognizedKeyword;
  if (!alias_.empty()) return kCdErrDuplicateAlias;

  std::unique_ptr<CdDrive> drive = openDrive_ ? openDrive_() : nullptr;
  if (!drive) return kCdErrCannotLoadDriver;
  if (!lineOpen_) {
    lineWhy_.clear();
    if (!line_ || !line_->open(&lineWhy_)) return kCdErrHardware;
    lineOpen_ = true;
  }
  drive_ = std::move(drive);
  alias_ = alias;
  format_ = Format::tmsf;
  mode_ = Mode::stopped;
  tocValid_ = false;
  position_ = 0;
  lastState_ = CdDriveState::noDisc;
  refresh();
  return kCdOk;
}

void CdCommands::closeDevice() {
  if (alias_.empty()) return;
  stopReader(true);
  drive_.reset();
  alias_.clear();
  tocValid_ = false;
}

CdDriveState CdCommands::refresh() {
  if (playback_) return CdDriveState::ready;
  if (lastState_ == CdDriveState::gone) return lastState_;
  CdDriveState state = drive_->state();
  if (state == CdDriveState::ready && !tocValid_) {
    if (drive_->readToc(&toc_) && !toc_.tracks.empty()) {
      tocValid_ = true;
      position_ = toc_.tracks.front().startSector;
      playEnd_ = toc_.leadOutSector;
      mode_ = Mode::stopped;
    } else {
      state = CdDriveState::noDisc;
    }
  }
  if (state != CdDriveState::ready) {
    tocValid_ = false;
    mode_ = Mode::stopped;
  }
  lastState_ = state;
  return state;
}

CdError CdCommands::requireDisc() { return refresh() == CdDriveState::ready ? kCdOk : kCdErrDeviceNotReady; }

CdError CdCommands::status(const std::vector<std::string>& words, std::string* reply) {
  if (words.size() < 3) return kCdErrMissingParameter;
  const std::string& what = words[2];
  const std::size_t n = words.size();
  if (what == "media" || what == "ready") {
    if (what == "media" && (n != 4 || words[3] != "present")) return kCdErrUnrecognizedKeyword;
    if (what == "ready" && n != 3) return kCdErrUnrecognizedKeyword;
    *reply = refresh() == CdDriveState::ready ? "true" : "false";
    return kCdOk;
  }
  if (what == "mode") {
    if (n != 3) return kCdErrUnrecognizedKeyword;
    switch (refresh()) {
      case CdDriveState::trayOpen: *reply = "open"; break;
      case CdDriveState::noDisc:
      case CdDriveState::gone: *reply = "not ready"; break;
      case CdDriveState::ready:
        *reply = playback_ ? "playing" : mode_ == Mode::paused ? "paused" : "stopped";
        break;
    }
    return kCdOk;
  }
  if (what == "time") {
    if (n != 4 || words[3] != "format") return kCdErrUnrecognizedKeyword;
    *reply = format_ == Format::tmsf ? "tmsf" : "milliseconds";
    return kCdOk;
  }
  if (what == "number") {
    if (n != 5 || words[3] != "of" || words[4] != "tracks") return kCdErrUnrecognizedKeyword;
    if (CdError e = requireDisc()) return e;
    *reply = std::to_string(toc_.tracks.size());
    return kCdOk;
  }
  if (what == "current") {
    if (n != 4 || words[3] != "track") return kCdErrUnrecognizedKeyword;
    if (CdError e = requireDisc()) return e;
    *reply = std::to_string(trackAt(position())->number);
    return kCdOk;
  }
  if (what == "position") {
    if (n == 5 && words[3] == "track") {
      if (CdError e = requireDisc()) return e;
      long long t = 0;
      if (!parseUnsigned(words[4], &t)) return kCdErrBadInteger;
      if (t < 1 || t > static_cast<long long>(toc_.tracks.size())) return kCdErrOutOfRange;
      *reply = formatPosition(toc_.tracks[static_cast<std::size_t>(t - 1)].startSector);
      return kCdOk;
    }
    if (n != 3) return kCdErrUnrecognizedKeyword;
    if (CdError e = requireDisc()) return e;
    *reply = formatPosition(position());
    return kCdOk;
  }
  if (what == "length") {
    if (n == 3) {
      if (CdError e = requireDisc()) return e;
      *reply = formatLength(toc_.leadOutSector - toc_.tracks.front().startSector);
      return kCdOk;
    }
    if (n == 4 && words[3] == "track") return kCdErrMissingParameter;
    if (n != 5 || words[3] != "track") return kCdErrUnrecognizedKeyword;
    if (CdError e = requireDisc()) return e;
    long long t = 0;
    if (!parseUnsigned(words[4], &t)) return kCdErrBadInteger;
    if (t < 1 || t > static_cast<long long>(toc_.tracks.size())) return kCdErrOutOfRange;
    *reply = formatLength(toc_.tracks[static_cast<std::size_t>(t - 1)].lengthSectors);
    return kCdOk;
  }
  return kCdErrUnrecognizedKeyword;
}

CdError CdCommands::set(const std::vector<std::string>& words) {
  const std::size_t n = words.size();
  if (n >= 3 && words[2] == "time") {
    if (n < 5 || words[3] != "format") return n < 5 ? kCdErrMissingParameter : kCdErrUnrecognizedKeyword;
    if (n != 5) return kCdErrUnrecognizedKeyword;
    const std::string& f = words[4];
    if (f == "tmsf" || f == "hms" || f == "msf") format_ = Format::tmsf;
    else if (f == "milliseconds" || f == "ms") format_ = Format::milliseconds;
    else return kCdErrBadTimeFormat;
    return kCdOk;
  }
  if (n >= 3 && words[2] == "door") {
    if (n != 4) return n < 4 ? kCdErrMissingParameter : kCdErrUnrecognizedKeyword;
    if (words[3] != "open" && words[3] != "closed") return kCdErrUnrecognizedKeyword;
    if (lastState_ == CdDriveState::gone) return kCdErrDeviceNotReady;
    if (words[3] == "open") {
      stopReader(true);
      if (!drive_->openTray()) return kCdErrHardware;
    } else {
      if (!drive_->closeTray()) return kCdErrHardware;
      if (playback_) return kCdOk;  // already closed and playing: nothing changes
    }
    tocValid_ = false;
    mode_ = Mode::stopped;
    refresh();
    return kCdOk;
  }
  return n < 3 ? kCdErrMissingParameter : kCdErrUnrecognizedKeyword;
}

CdError CdCommands::play(const std::vector<std::string>& words) {
  std::int32_t from = -1;
  std::int32_t to = -1;
  for (std::size_t i = 2; i < words.size(); i += 2) {
    if (words[i] != "from" && words[i] != "to") return kCdErrUnrecognizedKeyword;
    if (i + 1 >= words.size()) return kCdErrMissingParameter;
    if (CdError e = requireDisc()) return e;
    if (CdError e = parsePosition(words[i + 1], words[i] == "from" ? &from : &to)) return e;
  }
  if (CdError e = requireDisc()) return e;
  if (from < 0 && to < 0 && playback_) return kCdOk;
  if (from < 0) from = position();
  const std::int32_t runEnd = audioRunEnd(from);
  if (to < 0) to = runEnd;
  if (to < from) return kCdErrOutOfRange;
  to = std::min(to, runEnd);
  stopReader(true);
  position_ = from;
  playEnd_ = to;
  if (from >= to) {
    mode_ = Mode::stopped;
    return kCdOk;
  }
  startReader(from, to);
  return kCdOk;
}

CdError CdCommands::seek(const std::vector<std::string>& words) {
  if (words.size() < 3) return kCdErrMissingParameter;
  if (CdError e = requireDisc()) return e;
  std::int32_t target = 0;
  if (words.size() == 3 && words[2] == "to") return kCdErrMissingParameter;
  if (words.size() == 3 && (words[2] == "start" || words[2] == "end")) {
    target = words[2] == "start" ? toc_.tracks.front().startSector : toc_.leadOutSector;
  } else if (words.size() == 4 && words[2] == "to") {
    if (words[3] == "start") target = toc_.tracks.front().startSector;
    else if (words[3] == "end") target = toc_.leadOutSector;
    else if (CdError e = parsePosition(words[3], &target)) return e;
  } else {
    return kCdErrUnrecognizedKeyword;
  }
  stopReader(true);
  position_ = target;
  playEnd_ = toc_.leadOutSector;
  mode_ = Mode::stopped;
  return kCdOk;
}

CdError CdCommands::parsePosition(const std::string& text, std::int32_t* sector) const {
  if (format_ == Format::milliseconds) {
    if (!text.empty() && text[0] == '-') return kCdErrOutOfRange;
    long long ms = 0;
    if (!parseUnsigned(text, &ms)) return kCdErrBadInteger;
    const long long s = toc_.tracks.front().startSector + ms * kSectorsPerSecond / 1000;
    if (s > toc_.leadOutSector) return kCdErrOutOfRange;
    *sector = static_cast<std::int32_t>(s);
    return kCdOk;
  }
  // t[:m[:s[:f]]], each field a number.
  long long fields[4] = {0, 0, 0, 0};
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t colon = text.find(':', start);
    const std::string part = text.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (count == 4 || !parseUnsigned(part, &fields[count])) return kCdErrBadInteger;
    ++count;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  if (fields[0] < 1 || fields[0] > static_cast<long long>(toc_.tracks.size())) return kCdErrOutOfRange;
  if (fields[2] > 59 || fields[3] >= kSectorsPerSecond) return kCdErrOutOfRange;
  const CdTrack& t = toc_.tracks[static_cast<std::size_t>(fields[0] - 1)];
  const long long offset = (fields[1] * 60 + fields[2]) * kSectorsPerSecond + fields[3];
  if (offset > t.lengthSectors) return kCdErrOutOfRange;
  *sector = static_cast<std::int32_t>(t.startSector + offset);
  return kCdOk;
}

const CdTrack* CdCommands::trackAt(std::int32_t sector) const {
  const CdTrack* found = &toc_.tracks.front();
  for (const CdTrack& t : toc_.tracks)
    if (t.startSector <= sector) found = &t;
  return found;
}

std::string CdCommands::formatPosition(std::int32_t sector) const {
  if (format_ == Format::milliseconds)
    return std::to_string(sectorsToMs(sector - toc_.tracks.front().startSector));
  const CdTrack* t = trackAt(sector);
  return twoDigits(t->number) + ":" + msf(std::max<std::int32_t>(0, sector - t->startSector));
}

std::string CdCommands::formatLength(std::int32_t sectors) const {
  if (format_ == Format::milliseconds) return std::to_string(sectorsToMs(sectors));
  return msf(sectors);
}

std::int32_t CdCommands::audioRunEnd(std::int32_t sector) const {
  std::int32_t end = sector;
  for (const CdTrack& t : toc_.tracks) {
    const std::int32_t tEnd = t.startSector + t.lengthSectors;
    if (tEnd <= sector) continue;
    if (!t.audio) break;
    end = tEnd;
  }
  return end;
}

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
