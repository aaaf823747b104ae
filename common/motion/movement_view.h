// What the trajectory steps and the movement driver need of the main window:
// the ball frame FramBall, the room picture Image2, the three level meters,
// the four ball knobs, the track lists CmbDim/CmbTrack, the manual area
// PicManual, the cursor and two run flags. frmHeadSound implements it; tests
// implement it to see what was shown.
//
// Contract for the implementation:
// - Called on the GUI thread only, from the driver's timer ticks and handlers.
// - No call may call back into MovementDriver or Trajectories. In particular
//   clearTracks/addTrack/setTrackIndex/setDimIndex change what the lists show
//   without running any handler (connect the driver to QComboBox::activated,
//   which only user choices raise, or block signals while the driver edits);
//   the driver runs its own handlers where the lists' click would have run.
// - Every coordinate is in pixels of the main window's client area (the
//   window that holds FramBall and Image2 as children), not twips.
#pragma once

#include <string>

namespace orbi {

// Image2's geometry, pixels. Reals, because the room is 6350 twips wide,
// that is 423.33 pixels; the ball's home place depends on the fraction.
struct RoomGeometry {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
};

// A rectangle in window pixels with exclusive right and bottom
// (right = left + width), like a Windows RECT.
struct WindowRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

struct WindowPoint {
  int x = 0;
  int y = 0;
};

// Volume: LEDMeter1 ("V"); Left: LEDMeter2 element 1 ("L");
// Right: LEDMeter2 element 0 ("R").
enum class Meter { Volume, Left, Right };

// SlidSpeed / LSpeed, SlidRad / LRad, SlidHor / Lhor, SlidVer / Lver.
enum class BallKnob { Speed, Rad, Hor, Ver };

// Image2's mouse pointer: the default arrow, or the ball picture while the
// ball is held in manual mode.
enum class RoomCursor { Arrow, Ball };

class MovementView {
 public:
  virtual ~MovementView() = default;

  // --- FramBall -----------------------------------------------------------
  // Sets FramBall's left and top. The values are passed as computed (reals);
  // the window places the frame at the nearest whole pixel (std::nearbyint).
  virtual void moveBall(double leftPixels, double topPixels) = 0;
  virtual void setBallVisible(bool visible) = 0;
  // Brings FramBall in front of its siblings (above Image2).
  virtual void raiseBall() = 0;
  // FramBall's size in pixels (30 x 33 in the standard layout).
  virtual double ballWidthPixels() const = 0;
  virtual double ballHeightPixels() const = 0;
  // FramBall's tag: "MOVE" while the transport switches items, else
  // "NOT_MOVE". Window state; the transport writes it too.
  virtual std::string ballTag() const = 0;
  virtual void setBallTag(const std::string& tag) = 0;

  // --- Image2 -------------------------------------------------------------
  // Left, top, width and height of the room picture (standard layout:
  // 40, 320, 423.33, 363).
  virtual RoomGeometry roomGeometry() const = 0;
  virtual void setRoomCursor(RoomCursor cursor) = 0;

  // --- Meters -------------------------------------------------------------
  // LEDMeter SetLevel. Levels are passed as computed: any real, also
  // outside 0..100 (the meter clamps on screen); never NaN or infinite.
  virtual void setMeterLevel(Meter meter, double level) = 0;

  // --- Ball knobs (0..1000, start 500) --------------------------------------
  // The knob's current position, read at every use.
  virtual int knobPosition(BallKnob knob) const = 0;
  // Turns the knob; need not run the knob's change handler (the driver
  // writes the value label itself where it has to).
  virtual void setKnobPosition(BallKnob knob, int position) = 0;
  // Sets the knob's value label (LSpeed, LRad, Lhor, Lver) to text.
  virtual void setKnobLabel(BallKnob knob, const std::string& text) = 0;

  // --- CmbDim / CmbTrack ----------------------------------------------------
  // CmbDim holds "2 Dim" (index 0) and "3 Dim" (index 1); the window fills
  // it. The driver only selects an index.
  virtual void setDimIndex(int index) = 0;
  // CmbTrack's items are the driver's business.
  virtual void clearTracks() = 0;
  virtual void addTrack(const std::string& text) = 0;
  virtual void setTrackIndex(int index) = 0;

  // --- Manual positioning ---------------------------------------------------
  // PicManual's rectangle (it covers the room picture), window pixels.
  virtual WindowRect manualArea() const = 0;
  // The mouse cursor in window pixels: QCursor::pos() mapped with
  // mapFromGlobal, so it is right on any screen scale.
  virtual WindowPoint cursorPosition() const = 0;

  // --- Run flags and the CD panel -----------------------------------------
  // Stops the CD panel's one-second update timer.
  virtual void disableCdPanelTimer() = 0;
};

}  // namespace orbi
