// Source preparation without a window: the format check of a WAV file and
// its split into the channel files FLeft.dat and FRight.dat of the
// application folder, publishing Fs, Ch, Bt and Status in the store the
// caller hands in.
//
// Runs on the window thread (it blocks for the length of the copy). Boxes
// go through the installed Reporter. Memory use is one block of 32000
// frames whatever the file's length.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace orbi {

class SharedSettings;

// Frames per block of the split.
inline constexpr std::int32_t kSplitBlockFrames = 32000;

// Called with true before the long copy and false after it, so the window
// can show the busy pointer (and let it paint). May be empty.
using BusyHook = std::function<void(bool busy)>;

struct PrepareResult {
  bool accepted = false;  // the format check passed; Status = "WAV" was written
  bool split = false;     // the channel files were written completely
};

// The split: writes Fs, Ch, Bt, sets sourceSampleRate (frames per second)
// and rewrites the channel files from the start. Stereo: the first channel
// of each frame goes to FLeft.dat, the second to FRight.dat; mono: all of
// it to FLeft.dat and FRight.dat is deleted. Returns true when the files
// were written completely. Shows only the "-1" box (FLeft.dat cannot be
// created); a file that is not 16-bit mono or stereo is refused before any
// key or file is touched.
// busy is called with true first and with false on every way out.
bool DivideCDTrack(SharedSettings& store, const std::string& wavPath, std::int32_t& sourceSampleRate,
                   const BusyHook& busy = {});

// ChangeFormatFile's work: refuses a file that is not 16-bit, not at 22050
// or 44100 Hz, or has more than two channels with a "Wrong File Format"
// box (nothing written, channel files untouched); otherwise splits it
// ("Error to read file" when that fails) and writes Status = "WAV".
PrepareResult ChangeFormatFileCore(SharedSettings& store, const std::string& sourcePath,
                                   std::int32_t& sourceSampleRate, const BusyHook& busy = {});

}  // namespace orbi
