// Executing the CD commands: the verbs against the drive, the disc state
// the window sees, and the replies.
#include "platform/cd/cd_commands.h"

#include <algorithm>
#include <cstring>

#include "platform/cd/cd_command_words.h"

namespace orbi::cd {

CdCommands::CdCommands(CdDriveOpener openDrive, std::unique_ptr<CdLine> line)
    : openDrive_(std::move(openDrive)), line_(std::move(line)) {}

// Wraps an opener that gives no reason so that it fits CdDriveOpener, and ignores the reason
// string, so a failed open shows kNoDriveText. An empty opener stays empty, which makes every
// "open cdaudio" fail with kCdErrCannotLoadDriver.
CdCommands::CdCommands(CdPlainDriveOpener openDrive, std::unique_ptr<CdLine> line)
    : CdCommands(openDrive ? CdDriveOpener([open = std::move(openDrive)](std::string*) { return open(); })
                           : CdDriveOpener(),
                 std::move(line)) {}

// closeDevice stops any reader before the line is closed, because the reader writes into the line.
// The line is closed only if some open ever succeeded.
CdCommands::~CdCommands() {
  closeDevice();
  if (lineOpen_) line_->close();
}

// A reader that ended on its own is reaped first, so this command sees its final position, mode
// and any lost disc. On failure the reply is empty. On success the text is cut to length - 1
// characters: for example, "01:02:03:04" in a 6-byte buffer becomes "01:02".
CdError CdCommands::send(std::string_view command, char* reply, std::size_t length) {
  std::vector<std::string> words = splitCommand(command);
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
    case kCdErrCannotLoadDriver:
      // The opener's reason, such as "x.cue: not a readable disc image", gets a full stop added.
      // Without a reason the fixed text is used.
      return driveWhy_.empty() ? kNoDriveText : driveWhy_ + ".";
    case kCdErrMissingParameter: return "The command is missing a value.";
    case kCdErrDeviceNotReady: return "There is no disc in the CD drive.";
    case kCdErrOutOfRange: return "The position or track is not on the disc.";
    case kCdErrDuplicateAlias: return "The CD device is already open.";
    case kCdErrBadTimeFormat: return "The CD device does not know this time format.";
    case kCdErrBadInteger: return "A number in the command is not valid.";
    default: return "Unknown CD device error " + std::to_string(code) + ".";
  }
}

// An unknown verb fails before any argument is checked. "open" takes no alias, and "close all"
// works whether or not a device is open. Every other verb needs the open alias as its second word,
// and the verbs after "info" accept nothing beyond the alias.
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
  // Only one alias exists at a time, so a command to any other name, or any command while closed,
  // is kCdErrInvalidDeviceName.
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
    // Read before stopReader, which resets mode_ to stopped. Pausing twice stays paused so that
    // resume still works, while pausing from stopped stays stopped.
    const bool wasPlaying = playback_ != nullptr;
    stopReader(true);
    if (verb == "stop") mode_ = Mode::stopped;
    else if (wasPlaying || mode_ == Mode::paused) mode_ = Mode::paused;
    return kCdOk;
  }
  // resume
  if (CdError e = requireDisc()) return e;
  // Resume plays from the position stopReader kept, up to the end of the last play or seek. From
  // stopped, or while a reader runs, it does nothing.
  if (mode_ == Mode::paused && !playback_) startReader(position_, playEnd_);
  return kCdOk;
}

// Only "open cdaudio" or "open cdaudio alias A" is accepted, and other device names count as a
// driver that cannot load. The words are checked before the drive is touched, and a second open
// fails without reopening anything.
CdError CdCommands::open(const std::vector<std::string>& words) {
  // open cdaudio [alias A]
  if (words.size() < 2) return kCdErrMissingParameter;
  if (words[1] != "cdaudio") return kCdErrCannotLoadDriver;
  std::string alias = "cdaudio";
  if (words.size() == 4 && words[2] == "alias") alias = words[3];
  else if (words.size() != 2) return words.size() == 3 && words[2] == "alias" ? kCdErrMissingParameter : kCdErrUnrecognizedKeyword;
  if (!alias_.empty()) return kCdErrDuplicateAlias;

  // Cleared so that errorText never shows a reason left over from an earlier attempt.
  driveWhy_.clear();
  std::unique_ptr<CdDrive> drive = openDrive_ ? openDrive_(&driveWhy_) : nullptr;
  if (!drive) return kCdErrCannotLoadDriver;
  // The line is opened once and kept across close and open. If it fails, the new drive is dropped
  // and the alias stays empty.
  if (!lineOpen_) {
    lineWhy_.clear();
    if (!line_ || !line_->open(&lineWhy_)) return kCdErrHardware;
    lineOpen_ = true;
  }
  // Resets state for the new drive. lastState_ must leave gone so that refresh asks this drive
  // again, and refresh reads the table of contents if a disc is in.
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

// Does nothing while closed. The line stays open until the destructor. drive_ is shared, so a
// reader that stopReader left detached keeps its own reference.
void CdCommands::closeDevice() {
  if (alias_.empty()) return;
  stopReader(true);
  drive_.reset();
  alias_.clear();
  tocValid_ = false;
}

// While a reader runs the drive is not asked, since the call would wait behind the reader's read.
// Once gone has been seen, the drive is never asked again. The table of contents is read only on
// the change to ready, which moves the position to the first track and the play end to the
// lead-out. An unreadable or trackless table of contents counts as noDisc.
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
  // Any state other than ready forgets the table of contents, so a disc put back in is read
  // afresh.
  if (state != CdDriveState::ready) {
    tocValid_ = false;
    mode_ = Mode::stopped;
  }
  lastState_ = state;
  return state;
}

CdError CdCommands::requireDisc() { return refresh() == CdDriveState::ready ? kCdOk : kCdErrDeviceNotReady; }

// Each query checks its exact word count. "time format" needs no disc, "media", "ready" and "mode"
// answer without one, and the rest need a disc.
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
    *reply = std::to_string(trackAt(toc_, position())->number);
    return kCdOk;
  }
  if (what == "position") {
    if (n == 5 && words[3] == "track") {
      if (CdError e = requireDisc()) return e;
      long long t = 0;
      if (!parseUnsigned(words[4], &t)) return kCdErrBadInteger;
      // Track numbers are 1-based indexes into toc_.tracks. On a 12-track disc, "3" reads
      // tracks[2], while 0 and 13 are out of range.
      if (t < 1 || t > static_cast<long long>(toc_.tracks.size())) return kCdErrOutOfRange;
      *reply = formatPosition(format_, toc_, toc_.tracks[static_cast<std::size_t>(t - 1)].startSector);
      return kCdOk;
    }
    if (n != 3) return kCdErrUnrecognizedKeyword;
    if (CdError e = requireDisc()) return e;
    *reply = formatPosition(format_, toc_, position());
    return kCdOk;
  }
  if (what == "length") {
    if (n == 3) {
      if (CdError e = requireDisc()) return e;
      *reply = formatLength(format_, toc_.leadOutSector - toc_.tracks.front().startSector);
      return kCdOk;
    }
    // "length track" without a number is a missing value; any other shape is an unknown keyword.
    if (n == 4 && words[3] == "track") return kCdErrMissingParameter;
    if (n != 5 || words[3] != "track") return kCdErrUnrecognizedKeyword;
    if (CdError e = requireDisc()) return e;
    long long t = 0;
    if (!parseUnsigned(words[4], &t)) return kCdErrBadInteger;
    if (t < 1 || t > static_cast<long long>(toc_.tracks.size())) return kCdErrOutOfRange;
    *reply = formatLength(format_, toc_.tracks[static_cast<std::size_t>(t - 1)].lengthSectors);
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
    // A vanished drive can neither open nor close its tray.
    if (lastState_ == CdDriveState::gone) return kCdErrDeviceNotReady;
    if (words[3] == "open") {
      // Opening the tray stops playback first, so the reader is not reading while the disc leaves.
      // Closing an already closed tray leaves a running reader alone.
      stopReader(true);
      if (!drive_->openTray()) return kCdErrHardware;
    } else {
      if (!drive_->closeTray()) return kCdErrHardware;
      if (playback_) return kCdOk;  // already closed and playing: nothing changes
    }
    // The table of contents is forgotten, and refresh reads it again if a disc is ready, which
    // also puts the position back at the first track.
    tocValid_ = false;
    mode_ = Mode::stopped;
    refresh();
    return kCdOk;
  }
  return n < 3 ? kCdErrMissingParameter : kCdErrUnrecognizedKeyword;
}

// from/to pairs follow the alias in any order, and a later value of the same kind replaces the
// earlier one. Parsing needs the table of contents, so requireDisc runs before each value. With
// neither value and a reader running, play changes nothing.
CdError CdCommands::play(const std::vector<std::string>& words) {
  std::int32_t from = -1;
  std::int32_t to = -1;
  for (std::size_t i = 2; i < words.size(); i += 2) {
    if (words[i] != "from" && words[i] != "to") return kCdErrUnrecognizedKeyword;
    if (i + 1 >= words.size()) return kCdErrMissingParameter;
    if (CdError e = requireDisc()) return e;
    if (CdError e = parsePosition(format_, toc_, words[i + 1], words[i] == "from" ? &from : &to)) return e;
  }
  if (CdError e = requireDisc()) return e;
  if (from < 0 && to < 0 && playback_) return kCdOk;
  // from defaults to the current position, and to defaults to the end of the audio run holding
  // from, so play never enters a data track. An explicit to beyond that run is cut back to it.
  if (from < 0) from = position();
  const std::int32_t runEnd = audioRunEnd(toc_, from);
  if (to < 0) to = runEnd;
  // A to before from is an error, but a to equal to from, or a from at the run's end, only moves
  // the position and leaves the device stopped.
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

// "start" and "end" work with or without "to", and "end" is the lead-out sector. A seek stops
// playback, leaves the mode stopped and resets the play end to the lead-out.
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
    else if (CdError e = parsePosition(format_, toc_, words[3], &target)) return e;
  } else {
    return kCdErrUnrecognizedKeyword;
  }
  stopReader(true);
  position_ = target;
  playEnd_ = toc_.leadOutSector;
  mode_ = Mode::stopped;
  return kCdOk;
}

}  // namespace orbi::cd
