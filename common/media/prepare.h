// Source preparation without a window: the format check of a WAV file and
// its split into the channel files FLeft.dat and FRight.dat of the
// application folder, publishing Fs, Ch, Bt and Status in the store the
// caller hands in.
//
// The channel files are written by WriteChannelFiles, on any thread, with
// progress and cancellation; the store and the boxes stay with the caller's
// thread. ChangeFormatFileCore does the whole of it at once. Memory use is
// one block whatever the file's length.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "common/media/source_plan.h"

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

// Between the caller and the worker writing the channel files.
struct PrepareControl {
  std::atomic<bool> cancel{false};
  std::atomic<int> permille{0};  // how much of the source is done
  // Frames both channel files hold on the disk so far: a reader may start
  // on them while the rest is written.
  std::atomic<std::int64_t> framesWritten{0};
};

struct ChannelFilesOutcome {
  bool ok = false;
  bool cancelled = false;       // the files were deleted
  bool leftNotCreated = false;  // the "-1" box is due
  std::int64_t frames = 0;      // frames in each channel file
  std::string why;              // a decoding failure (a cut file), for the box
};

// The "Wrong File Format" box for a refused plan: the usual line and what
// the decoder said.
void ReportRefusedSource(const SourcePlan& plan);
// Fs, Ch, Bt of the channel files the plan gives; sourceSampleRate = plan.rate.
void PublishPlan(SharedSettings& store, const SourcePlan& plan, std::int32_t& sourceSampleRate);
// The channel files for an accepted plan, rewritten from the start (mono:
// FLeft.dat only, FRight.dat deleted). A canonical WAV is split byte for
// byte as DivideCDTrack does; the rest is converted while written. On
// cancel, and on a decoding failure, both files are deleted. Any thread.
ChannelFilesOutcome WriteChannelFiles(const std::string& path, const SourcePlan& plan, PrepareControl& control);
// The boxes a finished WriteChannelFiles calls for ("-1", "Error to read
// file", or "Wrong File Format" with the decoder's words); none on cancel.
void ReportChannelFiles(const ChannelFilesOutcome& outcome);

// ChangeFormatFile's work: refuses a file no decoder reads with a "Wrong
// File Format" box (nothing written, channel files untouched); otherwise
// prepares it ("Error to read file" when that fails) and writes
// Status = "WAV".
PrepareResult ChangeFormatFileCore(SharedSettings& store, const std::string& sourcePath,
                                   std::int32_t& sourceSampleRate, const BusyHook& busy = {});

}  // namespace orbi
