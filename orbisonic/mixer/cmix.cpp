/*
 * Wraps a mixer system and, once OpenMixer succeeds, one opened device. OpenMixer picks the device
 * index and caches its caps and its speaker and wave-in destination line IDs; the other operations
 * then walk destinations, their source connections and line controls through that device. Each
 * device result passes through call(), which keeps it in lastCode_ and turns it into a bool. Every
 * control write made by the public operations goes through setValues, which records a control's
 * value before its first change in changed_, so Restore can write the originals back later.
 */
#include "orbisonic/mixer/cmix.h"

#include <algorithm>
#include <cstdlib>

namespace orbi {

using namespace orbi::mixer;

// With a null system deviceCount_ stays 0, so OpenMixer then fails at once without touching
// system_.
cMix::cMix(std::unique_ptr<MixerSystem> system) : system_(std::move(system)) {
  deviceCount_ = system_ ? system_->deviceCount() : 0;
}

// The device itself is released by device_'s unique_ptr.
cMix::~cMix() {
  if (open_) CloseMixer();
}

bool cMix::OpenMixer(std::uint32_t hDev_uDevId, std::uint32_t objDeviceType) {
  if (deviceCount_ == 0) return false;
  // Reopening closes the current device first, so a failure in the index lookup or the open step
  // leaves no device open.
  if (open_) CloseMixer();
  std::uint32_t index = 0;
  switch (objDeviceType) {
    case kObjMixer:
      // For kObjMixer the ID is the index itself; with 2 devices only 0 and 1 are accepted.
      if (hDev_uDevId >= deviceCount_) return false;
      index = hDev_uDevId;
      break;
    case kObjWaveOut:
    case kObjWaveIn:
    case kObjHMixer:
    case kObjHWaveOut:
    case kObjHWaveIn:
      // The other kinds are mapped to a mixer index by the system, and its failure code becomes
      // the last code.
      if (!call(system_->mixerId(hDev_uDevId, objDeviceType, &index))) return false;
      break;
    default:
      // An unknown kind fails without changing lastCode_.
      return false;
  }
  std::unique_ptr<MixerDevice> dev;
  if (!call(system_->open(index, &dev))) return false;
  device_ = std::move(dev);
  caps_ = device_->caps();
  index_ = index;
  open_ = true;

  // The IDs are reset so that a card without a speaker or wave-in destination reports kNoLine; if
  // several destinations share a type, the last one in the loop wins.
  volumeDestLineId_ = kNoLine;
  recordDestLineId_ = kNoLine;
  for (std::uint32_t d = 0; d < caps_.destinations; ++d) {
    LineInfo l;
    if (!call(device_->destination(d, &l))) return false;
    if (l.componentType == kDstSpeakers) volumeDestLineId_ = l.lineId;
    if (l.componentType == kDstWaveIn) recordDestLineId_ = l.lineId;
  }
  return true;
}

// Always succeeds and sets the last code to success; changed_ is kept.
bool cMix::CloseMixer() {
  device_.reset();
  open_ = false;
  return call(kMmOk);
}

std::string cMix::lineName(const LineInfo& l) const {
  const std::string& n = ShortNames ? l.shortName : l.name;
  // The name is cut at its first NUL (npos keeps the whole string) and then to 16 or 64
  // characters; "Mic\0junk" gives "Mic".
  const std::string cut = n.substr(0, n.find('\0'));
  return cut.substr(0, ShortNames ? 16 : 64);
}

bool cMix::findDestination(std::uint32_t primary, std::uint32_t fallback, LineInfo* out) {
  // All destinations are searched for primary before any for fallback, so headphones are used only
  // when no speaker destination exists.
  for (std::uint32_t type : {primary, fallback}) {
    for (std::uint32_t d = 0; d < caps_.destinations; ++d) {
      LineInfo l;
      if (!call(device_->destination(d, &l))) return false;
      if (l.componentType == type) {
        *out = l;
        return true;
      }
    }
  }
  // No match is recorded as kMixErrInvalidLine in the last code.
  call(kMixErrInvalidLine);
  return false;
}

long cMix::linesByComponent(bool playback, std::uint32_t ComponentType, std::vector<std::string>& names,
                            std::vector<std::uint32_t>& ids) {
  // Both lists are cleared first, so a closed mixer or a missing destination returns 0 with empty
  // lists; names[i] and ids[i] always describe the same line.
  names.clear();
  ids.clear();
  if (!open_) return 0;
  LineInfo dst;
  if (!(playback ? findDestination(kDstSpeakers, kDstHeadphones, &dst)
                 : findDestination(kDstWaveIn, kDstVoiceIn, &dst)))
    return 0;
  for (std::uint32_t s = 0; s < dst.connections; ++s) {
    LineInfo src;
    // A source that cannot be read is skipped rather than ending the listing, though its code
    // stays as the last code.
    if (!call(device_->source(dst.destination, s, &src))) continue;
    if (src.componentType != ComponentType) continue;
    names.push_back(lineName(src));
    ids.push_back(src.lineId);
  }
  return static_cast<long>(ids.size());
}

long cMix::GetMixerSpkLineByComponent(std::uint32_t ComponentType, std::vector<std::string>& szLineName,
                                      std::vector<std::uint32_t>& dwLineID) {
  return linesByComponent(true, ComponentType, szLineName, dwLineID);
}

long cMix::GetMixerRecLineByComponent(std::uint32_t ComponentType, std::vector<std::string>& szLineName,
                                      std::vector<std::uint32_t>& dwLineID) {
  return linesByComponent(false, ComponentType, szLineName, dwLineID);
}

bool cMix::findControls(std::uint32_t lineId, std::uint32_t cls, std::uint32_t type, std::vector<ControlInfo>* out) {
  out->clear();
  std::vector<ControlInfo> all;
  if (!call(device_->lineControls(lineId, &all))) return false;
  for (const auto& c : all)
    if ((c.type & kClassMask) == cls && (type == 0 || c.type == type)) out->push_back(c);
  return true;
}

bool cMix::resolveLine(std::uint32_t dwLineID, std::uint32_t* lineId) {
  // Any value other than kPlaybackLine is taken as a line ID as given; kPlaybackLine becomes the
  // speaker (else headphones) destination's line.
  if (dwLineID != kPlaybackLine) {
    *lineId = dwLineID;
    return true;
  }
  LineInfo dst;
  if (!findDestination(kDstSpeakers, kDstHeadphones, &dst)) return false;
  *lineId = dst.lineId;
  return true;
}

bool cMix::setValues(std::uint32_t controlId, const std::vector<std::uint32_t>& values) {
  const bool seen = std::any_of(changed_.begin(), changed_.end(),
                                [&](const SavedValue& v) { return v.controlId == controlId; });
  // Only the first write to a control reads and saves its prior value, so changed_ keeps the
  // original; if that read fails, nothing is written.
  if (!seen) {
    std::vector<std::uint32_t> before;
    if (!call(device_->getValues(controlId, &before))) return false;
    changed_.push_back({controlId, std::move(before)});
  }
  return call(device_->setValues(controlId, values));
}

std::int64_t cMix::GetMixerVolumeRange(std::uint32_t dwLineID, std::int64_t& Min, std::int64_t& Max) {
  std::uint32_t line = 0;
  std::vector<ControlInfo> vol;
  if (!open_ || !resolveLine(dwLineID, &line) || !findControls(line, kClassFader, kCtlVolume, &vol) ||
      vol.size() != 1) {
    Min = Max = -1;
    return -1;
  }
  std::vector<std::uint32_t> values;
  // Min and Max are left untouched here. Only the first value is returned.
  if (!call(device_->getValues(vol[0].controlId, &values)) || values.empty()) return 0;
  Min = vol[0].minimum;
  Max = vol[0].maximum;
  return values[0];
}

bool cMix::SetMixerVolume(std::uint32_t dwLineID, std::uint32_t uValue) {
  std::uint32_t line = 0;
  std::vector<ControlInfo> vol;
  if (!open_ || !resolveLine(dwLineID, &line) || !findControls(line, kClassFader, kCtlVolume, &vol) ||
      vol.size() != 1)
    return false;
  // The value is written as a one-element vector.
  return setValues(vol[0].controlId, {uValue});
}

bool cMix::CheckMixerSpkDesLine(std::uint32_t dwLineID, bool& bValue, bool bSet) {
  if (!open_) return false;
  std::vector<ControlInfo> mute;
  if (!findControls(dwLineID, kClassSwitch, kCtlMute, &mute)) return false;
  // With no mute switch, or with several, nothing is read or written.
  if (mute.size() == 1) {
    if (bSet) {
      setValues(mute[0].controlId, {bValue ? 1u : 0u});
    } else {
      std::vector<std::uint32_t> values;
      if (call(device_->getValues(mute[0].controlId, &values)) && !values.empty()) bValue = values[0] != 0;
    }
  }
  // After a successful findControls the last code is success, so the result is true when nothing
  // was done and false only when the single switch's read or write failed.
  return lastCode_ == kMmOk;
}

bool cMix::SelectMixerRecDesLine(std::uint32_t dwLineID, bool& bValue, bool& CloseOtherLines, bool bSet) {
  if (!open_) return false;
  LineInfo dst;
  // A recording destination without connections fails.
  if (!findDestination(kDstWaveIn, kDstVoiceIn, &dst) || dst.connections == 0) return false;
  std::vector<ControlInfo> lists;
  if (!findControls(dst.lineId, kClassList, 0, &lists)) return false;

  if (!lists.empty()) {
    // The first mux or mixer list control is used; a mux makes the selection exclusive.
    auto it = std::find_if(lists.begin(), lists.end(),
                           [](const ControlInfo& c) { return c.type == kCtlMux || c.type == kCtlMixer; });
    // If the list controls include no mux or mixer, nothing changes and the result is true.
    if (it == lists.end()) return lastCode_ == kMmOk;
    if (it->type == kCtlMux) CloseOtherLines = true;
    std::vector<ListItem> items;
    if (!call(device_->listItems(it->controlId, &items))) return false;
    const auto item = std::find_if(items.begin(), items.end(), [&](const ListItem& i) { return i.lineId == dwLineID; });
    // The line must be one of the list's items; its position is its index in the value vector.
    if (item == items.end()) return false;
    const auto at = static_cast<std::size_t>(item - items.begin());
    std::vector<std::uint32_t> values;
    if (!call(device_->getValues(it->controlId, &values))) return false;
    // The values are sized to the item count (at least 1), padding with 0 or truncating; 4 items
    // with 1 value read give [v,0,0,0].
    values.resize(it->items > 0 ? it->items : 1, 0);
    if (at >= values.size()) return false;
    if (bSet) {
      // Clearing every item first leaves this line as the only one selected, or none when bValue
      // is false.
      if (CloseOtherLines) std::fill(values.begin(), values.end(), 0u);
      values[at] = bValue ? 1u : 0u;
      if (!setValues(it->controlId, values)) return false;
    }
    // bValue reports the value as written, or as read when bSet is false.
    bValue = values[at] != 0;
    return true;
  }

  // No list control: the recording line is chosen by the lines' mutes.
  if (CloseOtherLines) {
    // Every other source line's mute switches are set to 1 (muted).
    for (std::uint32_t s = 0; s < dst.connections; ++s) {
      LineInfo src;
      if (!call(device_->source(dst.destination, s, &src))) return false;
      if (src.lineId == dwLineID) continue;
      std::vector<ControlInfo> mutes;
      if (!findControls(src.lineId, kClassSwitch, kCtlMute, &mutes)) return false;
      for (const auto& m : mutes)
        if (!setValues(m.controlId, {1u})) return false;
    }
  }
  std::vector<ControlInfo> mutes;
  // This line's mutes are then cleared to select it, or set to deselect it; a line without mute
  // switches returns true with nothing changed.
  if (!findControls(dwLineID, kClassSwitch, kCtlMute, &mutes)) return false;
  for (const auto& m : mutes)
    if (!setValues(m.controlId, {bValue ? 0u : 1u})) return false;
  return true;
}

// Each write is attempted even after an earlier one fails, and the walk goes from the last saved
// entry to the first. The writes bypass setValues, so restoring adds nothing to changed_.
bool cMix::Restore(const std::vector<SavedValue>& saved) {
  if (!open_) return false;
  bool ok = true;
  for (auto it = saved.rbegin(); it != saved.rend(); ++it)
    ok = call(device_->setValues(it->controlId, it->values)) && ok;
  return ok;
}

}  // namespace orbi
