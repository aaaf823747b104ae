// The stretch chain's rules against what the chain produces: the factor
// limits of both entry points, the block sizes, the start-up its latency
// function claims, and that no factor pair the limits let through outgrows
// the buffers sized for the largest.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "common/dsp/stretch_chain.h"

namespace orbi {
namespace {

// Pitch is qp held to 0.25..4, and the time factor is qt over that pitch held to 0.5..2. For (1,
// 10) the pitch clamps to 4 and 1/4 rises to 0.5; for (2, 0.5) the factor 4 is cut to 2. The table
// expects a time factor of 1 for (0, 0) and for (inf, inf).
TEST(StretchChain, ClampedFactorsFollowTempowarpsRule) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double qt, qp, time, pitch;
  };
  const Case cases[] = {
      {1, 1, 1, 1},        {1.5, 1.2, 1.25, 1.2}, {0.25, 1, 0.5, 1},  {4, 1, 2, 1},
      {2, 0.5, 2, 0.5},    {1, 10, 0.5, 4},       {1, 0.1, 2, 0.25},  {1, 0, 2, 0.25},
      {0, 0, 1, 0.25},     {inf, 1, 2, 1},        {inf, inf, 1, 4},
  };
  for (const Case& c : cases) {
    const StretchFactors f = clampedFactors(c.qt, c.qp);
    EXPECT_EQ(f.timeFactor(), c.time) << c.qt << " / " << c.qp;
    EXPECT_EQ(f.pitch(), c.pitch) << c.qt << " / " << c.qp;
    // Duration is the exact product of the clamped pair, not qt.
    EXPECT_EQ(f.duration(), c.time * c.pitch);
  }
}

// Out-of-range input gives an empty result here, not a clamped one. A time factor 1e-13 outside
// 0.5..2 passes while 1e-4 fails, and NaN and a pitch of 0.2 fail too.
TEST(StretchChain, CheckedFactorsRefuseWhatTheEngineCannotHold) {
  // Just inside the slack passes unclamped, so a block keeps its length.
  const auto low = checkedFactors(0.5 - 1e-13, 1);
  ASSERT_TRUE(low);
  EXPECT_EQ(low->timeFactor(), 0.5 - 1e-13);
  EXPECT_TRUE(checkedFactors(2 + 1e-13, 1));
  EXPECT_TRUE(checkedFactors(1, std::pow(2.0, 1.0)));  // tempo 1, -12 semitones
  EXPECT_FALSE(checkedFactors(0.4999, 1));
  EXPECT_FALSE(checkedFactors(2.0001, 1));
  EXPECT_FALSE(checkedFactors(2, 0.5 * 0.5));  // tempo 0.5, +12 semitones: factor 4
  EXPECT_FALSE(checkedFactors(0.2, 0.2));      // pitch below the resampler's guard
  EXPECT_FALSE(checkedFactors(std::nan(""), 1));
}

// The table sets the edge of blockFramesSupported: 8 frames (800 Hz) and 1995 (200000 Hz) pass,
// while 7 and 2005 are refused.
TEST(StretchChain, BlockFramesPerRate) {
  struct Case {
    int rate, n;
    bool supported;
  };
  const Case cases[] = {{22050, 220, true}, {44100, 440, true}, {48000, 479, true}, {8000, 80, true},
                        {96000, 958, true}, {800, 8, true},     {700, 7, false},    {200000, 1995, true},
                        {201000, 2005, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(blockFrames(c.rate), c.n) << c.rate;
    EXPECT_EQ(blockFramesSupported(blockFrames(c.rate)), c.supported) << c.rate;
  }
}

// Runs a sound that is never 0 through a fresh chain and returns the index
// of the first output frame that is not 0.
std::int64_t firstSoundFrame(int rate, const StretchFactors& f) {
  const int n = blockFrames(rate);
  StretchChannel chain;
  chain.setUp(n);
  std::int64_t in = 0, out = 0;
  // Stops after 40 blocks and returns -1. out counts frames across blocks, because each block's
  // output length follows the factors.
  for (int block = 0; block < 40; ++block) {
    for (double& x : chain.input()) {
      x = 0.5 * std::sin(2 * M_PI * 440.0 * static_cast<double>(in) / rate + 0.3) + 0.2;
      ++in;
    }
    for (const double y : chain.process(f)) {
      if (y != 0.0) return out;
      ++out;
    }
  }
  return -1;
}

TEST(StretchChain, StartupFramesIsWhereTheSoundStarts) {
  for (const int rate : {8000, 22050, 44100, 48000, 96000}) {
    const int n = blockFrames(rate);
    for (const double qp : {0.5, 0.7937, 1.0, 1.26, 2.0}) {
      // Each qt is a multiple of qp, so at every pitch the time factor covers the accepted 0.5..2.
      for (const double qt : {0.5 * qp, 0.8 * qp, qp, 1.3 * qp, 2.0 * qp}) {
        const auto f = checkedFactors(qt, qp);
        ASSERT_TRUE(f);
        const std::int64_t startup = startupFrames(n, qp);
        const std::int64_t first = firstSoundFrame(rate, *f);
        if (f->timeFactor() == 1.0) {
          EXPECT_NEAR(first, startup, 2) << "rate " << rate << " pitch " << qp;
        } else {
          // Only a time factor of exactly 1 must land within 2 frames of startupFrames. Otherwise
          // the sound may start a third of an output block early or up to a whole block late: for
          // n = 440 and qp = 2, between startup - 293.3 and startup + 880.
          const double block = n * qp;
          EXPECT_GE(first, startup - block / 3) << "rate " << rate << " factors " << qt << " " << qp;
          EXPECT_LE(first, startup + block) << "rate " << rate << " factors " << qt << " " << qp;
        }
      }
    }
  }
}

TEST(StretchChain, ExtremeFactorsStayWithinTheirRoom) {
  for (const int rate : {8000, 44100, 96000}) {
    const int n = blockFrames(rate);
    StretchChannel chain;
    chain.setUp(n);
    std::int64_t k = 0;
    for (const auto& f : {clampedFactors(8, 4), clampedFactors(0.125, 0.25), clampedFactors(4, 4),
                          clampedFactors(0.1, 1), clampedFactors(1.3, 0.77)}) {
      // One chain runs all five pairs in turn, each with a buffer of maxBlockOutput frames.
      std::vector<double> out(maxBlockOutput(n, f));
      for (int block = 0; block < 12; ++block) {
        for (double& x : chain.input()) x = std::sin(0.05 * static_cast<double>(k++));
        const std::size_t len = chain.processInto(f, out.data());
        const auto engine = static_cast<double>(std::nearbyint(n * f.timeFactor()));
        // Two roundings: first round(n * time), then times pitch. For n = 80, time 1.3 / 0.77 =
        // 1.688 gives 135, and 135 * 0.77 = 103.95 gives 104.
        EXPECT_EQ(len, static_cast<std::size_t>(std::nearbyint(engine * f.pitch())));
        EXPECT_LE(len, out.size());
        EXPECT_EQ(chain.process(f).size(), len);
      }
    }
  }
}

TEST(StretchChain, FlushCompletesAfterEnoughSilentBlocksOrAtTheCap) {
  // With the flag set, only more than kMinFlushBlocks completes. Without it, only reaching
  // kMaxFlushBlocks does.
  EXPECT_FALSE(flushComplete(kMinFlushBlocks, true));
  EXPECT_TRUE(flushComplete(kMinFlushBlocks + 1, true));
  EXPECT_FALSE(flushComplete(kMaxFlushBlocks - 1, false));
  EXPECT_TRUE(flushComplete(kMaxFlushBlocks, false));
}

}  // namespace
}  // namespace orbi
