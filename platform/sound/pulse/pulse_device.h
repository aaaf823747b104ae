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
// The server asks for more in steps of this much: fewer wake-ups of the
// audio thread against a shallower minimum fill.
inline constexpr int kServerRequestMs = 20;
inline constexpr int kServerWaitMs = 5000;
// Capture fragments until the notification positions are known (at the
// first start), and the shortest fragment after.
inline constexpr int kCaptureFragmentMs = 20;

// DSERR_NODRIVER at once when no server answers.
DsResult openPulseDevice(const char* appName, std::unique_ptr<Device>* out);

}  // namespace orbi::sound
