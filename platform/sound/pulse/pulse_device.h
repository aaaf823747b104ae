// The PulseAudio backend (libpulse asynchronous API, threaded mainloop).
// Serves PulseAudio and PipeWire desktops. `PULSE_SERVER` selects the server.
//
// Playback: the ring stays in our memory; the server is handed only a short
// stretch ahead of the play position (kServerAheadMs), so the write cursor
// stays well inside one 90 ms segment of the play cursor, as the engine's
// refill margin assumes. Notifications come from the stream's play position
// (interpolated timing), not from the rhythm of write requests.
//
// Blocking: only opening the device and creating a buffer wait for the
// server, each for at most kServerWaitMs. Play, stop, cursors, volume and
// pan never wait for the server.
#pragma once

#include <memory>

#include "platform/sound/device.h"

namespace orbi::sound {

inline constexpr int kServerAheadMs = 50;
// The server asks for more in steps of this much. With latency adjustment
// the server gives its device side (kServerAheadMs - 2 * kServerRequestMs) / 2
// = 15 ms of the total: PipeWire then runs the sink in cycles of 512 frames
// at 44.1 kHz. Steps of 20 ms left 5 ms, which forced 128-frame (2.9 ms)
// cycles on the whole graph and lost whole cycles of sound under load.
inline constexpr int kServerRequestMs = 10;
inline constexpr int kServerWaitMs = 5000;
// Capture fragments until the notification positions are known (at the
// first start), and the shortest fragment after.
inline constexpr int kCaptureFragmentMs = 20;

// DSERR_NODRIVER at once when no server answers.
DsResult openPulseDevice(const char* appName, std::unique_ptr<Device>* out);

}  // namespace orbi::sound
