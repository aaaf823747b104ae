// The mixer routing of the live sources. Each call opens mixer device 0,
// makes its changes and closes it again; the window thread calls them.
// The line our capture should record is published in the store
// (CaptureSource), where Recorder reads it when it starts.
#pragma once

#include <cstdint>
#include <string>

namespace orbi {
// Routes the mixer for a live source: "Mic", "CD" or "Line". No mixer or no
// matching line changes nothing; never shows anything, never hangs (bounded).
// Our capture then records the selected line, or the default source when
// none was selected.
void RouteMixer(const std::string& source);
// Whether RouteMixer(source) would find a recording line of that kind on
// mixer device 0 ("Line": a line input, not a microphone). Changes nothing.
bool HasRecordingLine(const std::string& source);
// The live source was switched off, or the program closes: our capture goes
// back to the default source and anything we changed is put back.
void UnrouteMixer();

// share / 100 of `maximum`, rounded to nearest with halves to even.
std::int64_t mixerShare(std::int64_t maximum, int share);
}  // namespace orbi
