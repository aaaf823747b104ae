/*
 * Routes mixer device 0 for the live sources in a fixed table. Each call builds a fresh cMix,
 * finds the source's line on the playback and recording destinations, sets each line's volume to a
 * share of its maximum, mutes the playback line and selects the recording line exclusively. The
 * original values of every control changed are gathered in one Saved record for the process, tied
 * to the card's product name and IDs, so UnrouteMixer puts them back only on the same card. The
 * store's capture source is cleared before routing and again on unrouting.
 */
#include "orbisonic/mixer/route_mixer.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "common/store/keys.h"
#include "common/store/settings.h"
#include "orbisonic/mixer/cmix.h"

namespace orbi {
namespace {

using namespace orbi::mixer;

// One row per source: the name callers pass, the component type to look for, and the volume
// percentages for the playback and recording lines.
struct Route {
  const char* source;
  std::uint32_t componentType;
  int playbackShare;
  int recordingShare;
};
constexpr Route kRoutes[] = {
    {"Mic", kSrcMicrophone, 60, 60},
    {"CD", kSrcCompactDisc, 70, 40},
    {"Line", kSrcLine, 70, 40},
};

void publishCaptureSource(const std::string& sourceName) {
  SharedSettings::instance().write(keys::CaptureSource, sourceName);
}

// What the routing changed on device 0, as it was before the first change
// since the last UnrouteMixer, and which device that was: values are put
// back only on the same device.
struct Saved {
  std::string product;
  std::uint16_t manufacturerId = 0;
  std::uint16_t productId = 0;
  std::vector<cMix::SavedValue> values;
  // All three identifiers must match.
  bool sameDevice(const DeviceCaps& c) const {
    return c.productName == product && c.manufacturerId == manufacturerId && c.productId == productId;
  }
};
Saved& saved() {
  // A function-local static: one record for the whole process, created on first use.
  static Saved s;
  return s;
}

// Case-insensitive substring test on a lowered copy: "Line In" and "AUX LINE" match, "Aux" does
// not.
bool containsLine(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name.find("line") != std::string::npos;
}

// The one line of the component type on a destination; for "Line", else
// the first auxiliary line named like a line input.
bool findLine(cMix& mix, bool playback, const Route& r, std::uint32_t* lineId) {
  std::vector<std::string> names;
  std::vector<std::uint32_t> ids;
  const auto lookup = [&](std::uint32_t type) {
    return playback ? mix.GetMixerSpkLineByComponent(type, names, ids)
                    : mix.GetMixerRecLineByComponent(type, names, ids);
  };
  // Only a unique line of the type counts; with two microphone lines, Mic finds none.
  if (lookup(r.componentType) == 1) {
    *lineId = ids[0];
    return true;
  }
  // Only Line falls back to the auxiliary lines, taking the first whose name contains "line".
  if (r.componentType != kSrcLine) return false;
  const long n = lookup(kSrcAuxiliary);
  for (long i = 0; i < n; ++i) {
    if (containsLine(names[static_cast<std::size_t>(i)])) {
      *lineId = ids[static_cast<std::size_t>(i)];
      return true;
    }
  }
  return false;
}

void setShare(cMix& mix, std::uint32_t lineId, int share) {
  std::int64_t min = -1, max = -1;
  // Does nothing unless the line has exactly one volume control with a non-negative maximum.
  if (mix.GetMixerVolumeRange(lineId, min, max) == -1 || max < 0) return;
  mix.SetMixerVolume(lineId, static_cast<std::uint32_t>(mixerShare(max, share)));
}

void remember(const DeviceCaps& caps, const std::vector<cMix::SavedValue>& changed) {
  // Each control keeps its earliest saved value across routings; a different card discards the
  // older values first.
  if (changed.empty()) return;
  auto& s = saved();
  if (!s.values.empty() && !s.sameDevice(caps)) s.values.clear();
  s.product = caps.productName;
  s.manufacturerId = caps.manufacturerId;
  s.productId = caps.productId;
  for (const auto& c : changed) {
    const bool known = std::any_of(s.values.begin(), s.values.end(),
                                   [&](const cMix::SavedValue& v) { return v.controlId == c.controlId; });
    if (!known) s.values.push_back(c);
  }
}

}  // namespace

std::int64_t mixerShare(std::int64_t maximum, int share) {
  const std::int64_t n = maximum * share;
  std::int64_t q = n / 100;
  std::int64_t r = n % 100;
  // The remainder is brought into 0..99 so that negative products round like positive ones.
  if (r < 0) {
    r += 100;
    --q;
  }
  // For 65535 * 70 = 4587450: q = 45874 and r = 50, and q is even, so the result stays 45874;
  // 65535 * 60 gives exactly 39321.
  if (r > 50 || (r == 50 && (q % 2 != 0))) ++q;
  return q;
}

void RouteMixer(const std::string& source) {
  const auto* r =
      std::find_if(std::begin(kRoutes), std::end(kRoutes), [&](const Route& x) { return source == x.source; });
  // An unknown source returns before anything happens, including the store write.
  if (r == std::end(kRoutes)) return;
  // Our capture follows this routing only: without a line selected below
  // it records the default source, never a line chosen for an earlier one.
  publishCaptureSource("");
  cMix mix(openMixerSystem(publishCaptureSource));
  // If no mixer opens, the capture source stays cleared and nothing else changes.
  if (!mix.OpenMixer(0, kObjMixer)) return;

  std::uint32_t playLine = 0, recLine = 0;
  const bool havePlay = findLine(mix, true, *r, &playLine);
  const bool haveRec = findLine(mix, false, *r, &recLine);
  if (havePlay) {
    setShare(mix, playLine, r->playbackShare);
    // true means muted, so the source is not heard through the playback destination.
    bool muted = true;
    mix.CheckMixerSpkDesLine(playLine, muted, true);
  }
  if (haveRec) {
    setShare(mix, recLine, r->recordingShare);
    // closeOthers makes this line the only one the card records.
    bool selected = true, closeOthers = true;
    mix.SelectMixerRecDesLine(recLine, selected, closeOthers, true);
  }
  // Whatever was written is remembered, even when a later step failed.
  remember(mix.Caps(), mix.Changed());
  mix.CloseMixer();
}

bool HasRecordingLine(const std::string& source) {
  const auto* r =
      std::find_if(std::begin(kRoutes), std::end(kRoutes), [&](const Route& x) { return source == x.source; });
  if (r == std::end(kRoutes)) return false;
  // The same table lookup and line search, on the recording destination only; no control is
  // written.
  cMix mix(openMixerSystem(nullptr));
  if (!mix.OpenMixer(0, kObjMixer)) return false;
  std::uint32_t line = 0;
  const bool found = findLine(mix, false, *r, &line);
  mix.CloseMixer();
  return found;
}

void UnrouteMixer() {
  auto& s = saved();
  // Restores only on the same card, but the record is cleared either way, so a later call does not
  // retry.
  if (!s.values.empty()) {
    cMix mix(openMixerSystem(nullptr));
    if (mix.OpenMixer(0, kObjMixer) && s.sameDevice(mix.Caps())) mix.Restore(s.values);
    s.values.clear();
  }
  publishCaptureSource("");
}

}  // namespace orbi
