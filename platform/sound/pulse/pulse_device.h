// The PulseAudio backend (libpulse asynchronous API on platform/pulse's client
// and its loop thread).
// Serves PulseAudio and PipeWire desktops. `PULSE_SERVER` selects the server.
//
// Playback: the ring stays in our memory. The owner refills it in order
// ahead of the play position, so a write made while playing is taken as
// final up to its end and handed to the server at once (at most
// kMaxHandAheadMs ahead of the play position). When the server holds less
// than kMinAheadMs (the owner fell behind), it is handed the ring as it
// stands up to kStallAheadMs, as a looping buffer would play it, and the
// play position keeps moving. Handing whole refills at once instead of
// answering the server's requests every few milliseconds saves most of a
// run's CPU. Notifications come from the stream's play position
// (interpolated timing). The owner's own dispatch() looks for them when the
// next position is due (a timer behind notifyFd()), so the loop thread does
// not wake for each one only to wake the owner; the loop thread still
// raises what it finds when it wakes for the server or a low stock.
//
// Blocking: only opening the device and creating a buffer wait for the
// server, each for at most kServerWaitMs. Play, stop, cursors, volume and
// pan never wait for the server.
#pragma once

#include <memory>

#include "platform/sound/device.h"

namespace orbi::sound {

inline constexpr int kMaxHandAheadMs = 250;
inline constexpr int kMinAheadMs = 50;
inline constexpr int kStallAheadMs = 60;
// The server's buffer target and request size. The server asks for more
// after consuming kServerRequestMs (PipeWire: at every cycle after that
// much), so large requests mean few wake-ups. With latency adjustment the
// server gives its device side (kServerAheadMs - 2 * kServerRequestMs) / 2
// = 15 ms: PipeWire then runs the sink in cycles of 512 frames at 44.1 kHz
// (5 ms forced 128-frame cycles on the whole graph, which lost whole cycles
// under load).
inline constexpr int kServerRequestMs = 300;
inline constexpr int kServerAheadMs = 2 * kServerRequestMs + 30;
inline constexpr int kServerWaitMs = 5000;
// Capture fragments until the notification positions are known (at the
// first start), and the shortest fragment after.
inline constexpr int kCaptureFragmentMs = 20;

// DSERR_NODRIVER at once when no server answers.
DsResult openPulseDevice(const char* appName, std::unique_ptr<Device>* out);

}  // namespace orbi::sound
