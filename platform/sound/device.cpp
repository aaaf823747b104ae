/*
 * Holds the pan law shared by the backends and the check-and-sort of notification tables.
 */
#include "platform/sound/device.h"

#include <algorithm>

#include "platform/sound/notify_table.h"

namespace orbi::sound {

ChannelGainsDb channelGainsDb(std::int32_t volume, std::int32_t pan) {
  // Positive pan moves the sound right by attenuating the left channel.
  const double v = volume / 100.0;
  // Both values are hundredths of a decibel: volume -600 with pan 300 gives left -9 dB and right
  // -6 dB, and pan -300 gives left -6 and right -9.
  return {v - (pan > 0 ? pan / 100.0 : 0.0), v + (pan < 0 ? pan / 100.0 : 0.0)};
}

DsResult NotifyTable::set(std::span<const NotifyPosition> positions, std::uint32_t ringBytes) {
  std::array<NotifyPosition, kMaxPositions> sorted{};
  std::size_t n = 0;
  std::array<std::int32_t, 4> stops{};
  std::size_t nStops = 0;
  for (const auto& p : positions) {
    // Stop entries are kept apart; at most four are accepted.
    if (p.offsetBytes == kOffsetStop) {
      if (nStops == stops.size()) return DSERR_INVALIDPARAM;
      stops[nStops++] = p.eventId;
      continue;
    }
    // Every check runs before anything is stored, so a rejected call leaves the earlier table in
    // place.
    if (p.offsetBytes >= ringBytes || n == kMaxPositions) return DSERR_INVALIDPARAM;
    sorted[n++] = p;
  }
  // A stable sort keeps the given order of events that share an offset.
  std::stable_sort(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(n),
                   [](const NotifyPosition& a, const NotifyPosition& b) { return a.offsetBytes < b.offsetBytes; });
  positions_ = sorted;
  count_ = n;
  stopIds_ = stops;
  stopCount_ = nStops;
  ringBytes_ = ringBytes;
  return DS_OK;
}

}  // namespace orbi::sound
