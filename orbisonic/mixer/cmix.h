// cMix: the main window's view of a sound card mixer. It finds source lines
// by component type on the playback and the recording destination, reads
// and sets a line's volume, sets a line's mute switch and selects the line
// the card records from. Over the mixer layer (platform/mixer/mixer.h).
//
// Truth values are bool. Line IDs and control values are the mixer's 32-bit
// values; kPlaybackLine (-1) as a line ID in GetMixerVolumeRange and
// SetMixerVolume means the playback destination line itself. Every mixer
// call's code is kept as the last code (0 = success); a failing call ends
// the operation, which then returns false (0, -1) and shows nothing.
//
// Thread: the owner's only. All operations but OpenMixer need an open mixer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/mixer/mixer.h"

namespace orbi {

class cMix {
 public:
  static constexpr std::uint32_t kPlaybackLine = 0xFFFFFFFFu;

  // Reads the number of mixer devices once.
  explicit cMix(std::unique_ptr<mixer::MixerSystem> system);
  ~cMix();
  cMix(const cMix&) = delete;
  cMix& operator=(const cMix&) = delete;

  // objDeviceType: mixer::kObjMixer (hDev_uDevId is the mixer index) or one
  // of the wave-device / handle kinds, whose mixer is looked up.
  bool OpenMixer(std::uint32_t hDev_uDevId, std::uint32_t objDeviceType);
  bool CloseMixer();

  // The source lines of `ComponentType` on the playback (recording)
  // destination: names (short or full by ShortNames) and IDs, both from
  // index 0. Returns how many.
  long GetMixerSpkLineByComponent(std::uint32_t ComponentType, std::vector<std::string>& szLineName,
                                  std::vector<std::uint32_t>& dwLineID);
  long GetMixerRecLineByComponent(std::uint32_t ComponentType, std::vector<std::string>& szLineName,
                                  std::vector<std::uint32_t>& dwLineID);

  // The line's current volume with its bounds in Min and Max; -1 (and
  // Min = Max = -1) unless the line has exactly one volume control; 0 when
  // the value cannot be read.
  std::int64_t GetMixerVolumeRange(std::uint32_t dwLineID, std::int64_t& Min, std::int64_t& Max);
  bool SetMixerVolume(std::uint32_t dwLineID, std::uint32_t uValue);
  // The line's one mute switch: bSet writes bValue (true = muted), else it
  // is read into bValue.
  bool CheckMixerSpkDesLine(std::uint32_t dwLineID, bool& bValue, bool bSet);
  // Selects (bValue) or deselects the line on the recording destination:
  // through its first mux or mixer list control (a mux forces
  // CloseOtherLines), else through the lines' mute switches. bValue
  // becomes the line's selection.
  bool SelectMixerRecDesLine(std::uint32_t dwLineID, bool& bValue, bool& CloseOtherLines, bool bSet);

  std::uint32_t VolumeDestLineID() const { return volumeDestLineId_; }
  std::uint32_t RecordDestLineID() const { return recordDestLineId_; }
  std::uint32_t LastCode() const { return lastCode_; }
  const mixer::DeviceCaps& Caps() const { return caps_; }

  // Names up to 16 characters instead of up to 64.
  bool ShortNames = false;

  // Every control value this object changed, as it was before its first
  // change (in the order of the first changes), so it can be put back.
  struct SavedValue {
    std::uint32_t controlId;
    std::vector<std::uint32_t> values;
  };
  const std::vector<SavedValue>& Changed() const { return changed_; }
  // Writes saved values back in reverse order; true when all writes worked.
  bool Restore(const std::vector<SavedValue>& saved);

 private:
  bool call(mixer::MmResult r) {
    lastCode_ = r;
    return r == mixer::kMmOk;
  }
  // Index of the first destination of `primary` type, else of `fallback`.
  bool findDestination(std::uint32_t primary, std::uint32_t fallback, mixer::LineInfo* out);
  long linesByComponent(bool playback, std::uint32_t ComponentType, std::vector<std::string>& names,
                        std::vector<std::uint32_t>& ids);
  // Controls of the line in `cls` (and of `type` unless 0).
  bool findControls(std::uint32_t lineId, std::uint32_t cls, std::uint32_t type,
                    std::vector<mixer::ControlInfo>* out);
  bool resolveLine(std::uint32_t dwLineID, std::uint32_t* lineId);
  bool setValues(std::uint32_t controlId, const std::vector<std::uint32_t>& values);
  std::string lineName(const mixer::LineInfo& l) const;

  std::unique_ptr<mixer::MixerSystem> system_;
  std::unique_ptr<mixer::MixerDevice> device_;
  std::uint32_t deviceCount_ = 0;
  std::uint32_t index_ = 0;
  bool open_ = false;
  mixer::DeviceCaps caps_;
  std::uint32_t volumeDestLineId_ = mixer::kNoLine;
  std::uint32_t recordDestLineId_ = mixer::kNoLine;
  std::uint32_t lastCode_ = 0;
  std::vector<SavedValue> changed_;
};

}  // namespace orbi
