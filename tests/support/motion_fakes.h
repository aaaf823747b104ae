// A main window and an engine that only record what the movement code did.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/motion/movement_view.h"
#include "common/motion/pan_volume.h"

namespace orbi::test {

// Pan and volume calls in order; values outside the engine's ranges are
// recorded as rejected (the real engine rejects them).
class RecordingEngine final : public PanVolume {
 public:
  struct Call {
    char what;  // 'B' balance, 'V' volume
    std::int32_t value;
  };
  bool DatVolume(std::int32_t v) override { return record('V', v, -10000, 0); }
  bool DatBalance(std::int32_t b) override { return record('B', b, -10000, 10000); }
  std::vector<Call> calls;
  int rejected = 0;

 private:
  bool record(char what, std::int32_t v, std::int32_t lo, std::int32_t hi) {
    if (v < lo || v > hi) {
      ++rejected;
      return false;
    }
    calls.push_back({what, v});
    return true;
  }
};

// The standard layout: room 6350 x 5445 twips at (40, 320) px, ball 30 x 33.
class FakeView final : public MovementView {
 public:
  struct MeterCall {
    Meter meter;
    double level;
  };

  void moveBall(double l, double t) override { moves.emplace_back(l, t); }
  void setBallVisible(bool v) override { ballVisible = v; }
  void raiseBall() override { ++raised; }
  double ballWidthPixels() const override { return 30; }
  double ballHeightPixels() const override { return 33; }
  std::string ballTag() const override { return tag; }
  void setBallTag(const std::string& t) override { tag = t; }
  RoomGeometry roomGeometry() const override { return room; }
  void setRoomCursor(RoomCursor c) override { cursor = c; }
  void setMeterLevel(Meter m, double level) override { meters.push_back({m, level}); }
  int knobPosition(BallKnob k) const override { return knobs[static_cast<int>(k)]; }
  void setKnobPosition(BallKnob k, int p) override { knobs[static_cast<int>(k)] = p; }
  void setKnobLabel(BallKnob k, const std::string& t) override { labels[static_cast<int>(k)] = t; }
  void setDimIndex(int i) override { dimIndex = i; }
  void clearTracks() override {
    tracks.clear();
    trackIndex = -1;
  }
  void addTrack(const std::string& t) override { tracks.push_back(t); }
  void setTrackIndex(int i) override { trackIndex = i; }
  WindowRect manualArea() const override { return area; }
  WindowPoint cursorPosition() const override { return mouse; }
  void disableCdPanelTimer() override { ++cdTimerDisabled; }

  // Last level set on a meter (-1e300 if never).
  double meter(Meter m) const {
    for (auto it = meters.rbegin(); it != meters.rend(); ++it)
      if (it->meter == m) return it->level;
    return -1e300;
  }

  RoomGeometry room{40, 320, 6350.0 / 15, 363};
  std::vector<std::pair<double, double>> moves;
  std::vector<MeterCall> meters;
  bool ballVisible = false;
  int raised = 0;
  std::string tag = "NOT_MOVE";
  RoomCursor cursor = RoomCursor::Arrow;
  std::array<int, 4> knobs{500, 500, 500, 500};
  std::array<std::string, 4> labels{};
  int dimIndex = -1;
  std::vector<std::string> tracks;
  int trackIndex = -1;
  WindowRect area{40, 320, 464, 684};
  WindowPoint mouse{};
  int cdTimerDisabled = 0;
};

}  // namespace orbi::test
