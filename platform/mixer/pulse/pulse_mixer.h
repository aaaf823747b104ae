// The mixer over the sound server (libpulse; PulseAudio and PipeWire's pulse
// server alike; PULSE_SERVER is honoured). Device 0 is the server:
//  - destination 0, the playback destination: the default sink, speakers
//    (headphones when its active output is headphones). It has no source
//    lines: a desktop server has no analog loop from an input to the output.
//  - destination 1, the recording destination (wave input): the server's
//    sources as microphone, line or auxiliary lines, and the monitor of the
//    sink kCdSinkName as the compact-disc line (other monitors are left out).
//    One mux control over them: selecting a line publishes its source name
//    through CaptureSelected, for our own capture stream; nothing on the
//    server changes.
// The lines carry no volume or mute controls, so nothing can change a
// setting of the server that other programs share (default source, source
// volumes).
//
// Blocking: opening the system talks to the server once, for at most
// kMixerServerWaitMs in total (a dead or frozen server gives a system with
// no devices); everything after works on that picture of the server.
#pragma once

#include <memory>

#include "platform/mixer/mixer.h"

namespace orbi::mixer {

inline constexpr int kMixerServerWaitMs = 1000;

std::unique_ptr<MixerSystem> openPulseMixerSystem(const char* appName, CaptureSelected onCaptureSelected);

}  // namespace orbi::mixer
