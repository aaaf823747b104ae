// The two run loops of Tempowarp: the file loop (FLeft.dat/FRight.dat, the
// format from Fs/Ch/Bt) and the live loop (FRecord.dat, 44100 Hz stereo).
// Both run each block through one stretch chain per channel
// (common/dsp/stretch_chain.h) and append 16-bit stereo frames to FOut.dat
// at a paced rate.
#pragma once

#include <atomic>

namespace orbi {

class SharedSettings;

// How far the schedule runs ahead of the wall clock, in seconds: between a
// lower and an upper bound. The playback reads FOut.dat just behind the
// writer, so this is most of the delay between a knob change and hearing
// it. Each wake-up of the pacing produces the difference (several blocks,
// one write), so the process wakes less often than once per block.
struct LeadBand {
  double minSeconds;
  double maxSeconds;
};
// A file run: the playback reads about 150 ms behind the writer's lowest
// point, so the lower bound can give some of that for fewer wake-ups (about
// ten a second) and a slightly quicker knob.
inline constexpr LeadBand kFileLead{0.16, 0.26};
// A live run produces only what Recorder has captured; waking less often
// would leave the playback short of it.
inline constexpr LeadBand kLiveLead{0.2, 0.24};
// Longest sleep without looking at Mode, so "OFF" ends a run within about
// this long whatever the factors are.
inline constexpr int kMaxSleepSliceMs = 100;

// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitNoInput = 3;
inline constexpr int kExitNoOutput = 4;

// Set from a signal handler: behaves like Mode leaving "ON".
extern std::atomic<bool> g_stopRequested;

int RunFileLoop(SharedSettings& store);
int RunLiveLoop(SharedSettings& store);

}  // namespace orbi
