/*
 * Checks the pure arithmetic behind the scope strip against hand-worked numbers: twip-to-pixel
 * rounding and placement, the slice size and refresh period drawn from the sample rate and notify
 * size, how many points a slice yields, and where samples land on the two trace bands. TracePoints
 * fills a Traces pair, one point list per channel, from interleaved stereo frames, so these tests
 * feed it synthetic slices and inspect the points. The last test checks which Qt platform is asked
 * for, judged from the session's environment variables.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/posix.h"
#include "scopewin/viewmath.h"

using namespace orbi::scope;

namespace {
// The picture area in pixels: 4395 x 855 twips at 15 twips per pixel.
constexpr int kW = 293;
constexpr int kH = 57;
}  // namespace

TEST(ScopeView, WindowAndPictureInPixels) {
  EXPECT_EQ(twipsToPixels(kWindowWidthTwips), 291);
  EXPECT_EQ(twipsToPixels(kWindowHeightTwips), 56);
  EXPECT_EQ(twipsToPixels(kPictureWidthTwips), kW);
  EXPECT_EQ(twipsToPixels(kPictureHeightTwips), kH);
  EXPECT_EQ(twipsToPixels(kPictureLeftTwips), -1);
  // Placement: Left + 5 and Top + 22 twips.
  EXPECT_EQ(twipsToPixels(1500 + kOffsetLeftTwips), 100);
  EXPECT_EQ(twipsToPixels(3000 + kOffsetTopTwips), 201);
  EXPECT_EQ(twipsToPixels(kGeometryUnset + kOffsetLeftTwips), -533);
  // Halves go to the even neighbour.
  EXPECT_EQ(twipsToPixels(22.5), 2);
  EXPECT_EQ(twipsToPixels(37.5), 2);
}

TEST(ScopeView, StepAt44100) {
  // 2205 frames at 44100 Hz give the 0.05 s period; the stride aims at about two points per pixel
  // column of the 293-wide picture, and 2205 / 3 leaves 735 points.
  const auto step = StepFrames(44100, 15876);
  EXPECT_EQ(step, 2205);
  EXPECT_DOUBLE_EQ(StepPeriodSeconds(step, 44100), 0.05);
  EXPECT_EQ(PointStride(step, kW), 3);  // floor(2205 / 586)
  EXPECT_EQ(PointCount(step, 3), 735);
}

TEST(ScopeView, StepAt22050) {
  const auto step = StepFrames(22050, 7936);
  EXPECT_EQ(step, 1000);
  // 1000 / 22050 s is 45.35 ms, and 1000 frames is under 2 * 293, so the stride stays 1.
  EXPECT_NEAR(StepPeriodSeconds(step, 22050) * 1000.0, 45.35, 0.01);
  EXPECT_EQ(PointStride(step, kW), 1);
  EXPECT_EQ(PointCount(step, 1), 1000);
}

TEST(ScopeView, UnpublishedOrOddNotifySizes) {
  // Zero or negative notify sizes give no step, and a huge one is capped at kMaxStepFrames;
  // PointCount rounds up, so 4 frames at stride 3 take frames 0 and 3.
  EXPECT_EQ(StepFrames(44100, 0), 0);
  EXPECT_LE(StepFrames(44100, -15876), 0);
  EXPECT_EQ(StepFrames(44100, 2'000'000'000), kMaxStepFrames);
  EXPECT_EQ(StepFrames(48000, 15876), 2205);  // rates without their own k take 7.2
  EXPECT_EQ(PointStride(1, kW), 1);
  EXPECT_EQ(PointCount(0, 1), 0);
  EXPECT_EQ(PointCount(1, 3), 1);
  EXPECT_EQ(PointCount(4, 3), 2);
}

TEST(ScopeView, FullScaleSamplesLandOnTheirBands) {
  // 57 / 4.2 = 13.57 rounds to the band unit m = 14: the first channel spans 0 to 2m with zero at
  // m, the second 2.2m to 4.2m with zero at 3.2m.
  const int m = TraceUnit(kH);
  ASSERT_EQ(m, 14);  // round(57 / 4.2)
  const std::int64_t step = 2205;
  const std::int64_t stride = PointStride(step, kW);
  std::vector<std::int16_t> s(static_cast<std::size_t>(2 * step));
  // Samples flip between the extremes every stride frames, so every drawn point is full scale,
  // with the two channels in opposite phase.
  for (std::int64_t i = 0; i < step; ++i) {
    const bool up = (i / stride) % 2 == 0;
    s[static_cast<std::size_t>(2 * i)] = up ? 32767 : -32768;
    s[static_cast<std::size_t>(2 * i + 1)] = up ? -32768 : 32767;
  }
  Traces t;
  TracePoints(s.data(), step, step, stride, kW, kH, t);
  ASSERT_EQ(t.first.size(), 735u);
  ASSERT_EQ(t.second.size(), 735u);
  bool sawTop = false, sawBottom = false;
  for (const auto& p : t.first) {
    EXPECT_TRUE(p.y == 0 || p.y == 2 * m) << p.y;
    sawTop |= p.y == 0;
    sawBottom |= p.y == 2 * m;
  }
  EXPECT_TRUE(sawTop && sawBottom);
  const int lo = static_cast<int>(std::nearbyint(2.2 * m));
  const int hi = static_cast<int>(std::nearbyint(4.2 * m));
  for (const auto& p : t.second) {
    EXPECT_GE(p.y, lo);
    EXPECT_LE(p.y, hi);
  }
  // Silence sits on the zero lines m and 3.2 m.
  std::vector<std::int16_t> zero(static_cast<std::size_t>(2 * step), 0);
  TracePoints(zero.data(), step, step, stride, kW, kH, t);
  EXPECT_EQ(t.first.front().y, m);
  EXPECT_EQ(t.second.front().y, static_cast<int>(std::nearbyint(3.2 * m)));
}

TEST(ScopeView, PointsSpanTheWidth) {
  const std::int64_t step = 2205, stride = 3;
  std::vector<std::int16_t> s(static_cast<std::size_t>(2 * step), 0);
  Traces t;
  TracePoints(s.data(), step, step, stride, kW, kH, t);
  EXPECT_EQ(t.first.front().x, 0);
  EXPECT_EQ(t.first.back().x, kW);  // the last frame lands on the right edge
  // Point j takes frame 3j: x = round(293 * 3j / 2204).
  EXPECT_EQ(t.first[100].x, static_cast<int>(std::nearbyint(293.0 * 300 / 2204)));
  for (std::size_t i = 1; i < t.first.size(); ++i) EXPECT_GE(t.first[i].x, t.first[i - 1].x);

  // A short slice at the end of the data keeps the scale of a full one.
  TracePoints(s.data(), 100, step, stride, kW, kH, t);
  // 100 frames at stride 3 give 34 points, the last on frame 99; it is placed against the full
  // step's 2204, so it lands at x = 13 rather than at the right edge.
  EXPECT_EQ(t.first.size(), static_cast<std::size_t>(PointCount(100, stride)));
  EXPECT_EQ(t.first.back().x, static_cast<int>(std::nearbyint(293.0 * 99 / 2204)));
}

TEST(ScopePlatform, WaylandSessionAsksForXcbUnlessTheUserChose) {
  auto reset = [] {
    ::unsetenv("QT_QPA_PLATFORM");
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("XDG_SESSION_TYPE");
  };
  auto platform = [] {
    const char* p = std::getenv("QT_QPA_PLATFORM");
    return std::string(p ? p : "");
  };
  // setenv leaves variables set for the rest of the process, so each case starts from a reset or
  // the previous case would leak into it.
  reset();
  orbi::preferX11OnWayland();
  EXPECT_EQ(platform(), "");  // X11 or unknown: Qt decides

  ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
  orbi::preferX11OnWayland();
  EXPECT_EQ(platform(), "xcb");

  reset();
  ::setenv("XDG_SESSION_TYPE", "wayland", 1);
  orbi::preferX11OnWayland();
  EXPECT_EQ(platform(), "xcb");

  reset();
  ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  orbi::preferX11OnWayland();
  // An explicit QT_QPA_PLATFORM is kept even in a Wayland session.
  EXPECT_EQ(platform(), "offscreen");
  ::unsetenv("WAYLAND_DISPLAY");
}
