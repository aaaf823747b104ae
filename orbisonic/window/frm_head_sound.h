// frmHeadSound: the main window, the top room: it composes the rest. Frameless
// and shaped by its skin bitmap, three panels below a fixed top strip (Main,
// Setting, Room) opened and hidden by cutting the window's height, hover
// picture pairs, dragging by the header, minimise, close and help. It owns
// the knobs, the meters, the room with the ball, the movement driver, the
// play list and the transport, hands each what it drives, and shows what they
// report (EngineView, MovementView, TransportView).
//
// The widgets come from the layout table (layout.h); frm_head_sound_build.cpp
// finds them, frm_head_sound_wiring.cpp wires what they do,
// frm_head_sound_panels.cpp holds the panels, hover and window manager
// side, frm_head_sound_views.cpp the three views. Dragging is
// WindowDrag's (drag.h), the help program HelpLauncher's (help_launcher.h).
// GUI thread only.
#pragma once

#include <QElapsedTimer>
#include <QPoint>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/store/protocol.h"
#include "common/store/settings.h"
#include "common/motion/movement_view.h"
#include "common/playlist/part_settings.h"
#include "orbisonic/engine/engine_view.h"
#include "orbisonic/transport/transport_view.h"
#include "orbisonic/window/frame_painter.h"

class QComboBox;
class QFrame;
class QLabel;
class QTreeWidget;

namespace orbi {

class BallLayer;
class HelpLauncher;
class ItemControls;
class PlayList;
class Transport;
class Knob;
class LEDMeter;
class MovementDriver;
class ScopeStrip;
class SkinPicture;
class SoundKnobs;
class WindowDrag;

using proto::kTwipsPerPixel;

class FrmHeadSound : public QWidget, public EngineView, public MovementView, public TransportView {
  Q_OBJECT

 public:
  // Design size and the bottoms of the four boundary lines, twips.
  static constexpr int kWidthTwips = 7650;
  static constexpr int kDesignHeightTwips = 10605;
  static constexpr int kLine3Twips = 1710;   // top strip
  static constexpr int kLine2Twips = 3030;   // Main
  static constexpr int kLine1Twips = 4380;   // Setting
  static constexpr int kLine0Twips = 11070;  // Room

  enum class PanelAction { HideMain, PanelOnly, HideSetting, HideRoom, OpenMain, OpenSetting, OpenRoom };

  explicit FrmHeadSound(SharedSettings& store = SharedSettings::instance(), QWidget* parent = nullptr);
  ~FrmHeadSound() override;

  // The window's load: transport pictures, meter reset, shape, ball home,
  // idle keys, knobs, dimension "2 Dim". Call once, before show().
  void load();

  // Where the window starts: centred in the screen's available area, then
  // moved in so its top-left (the header) is on screen even when the window
  // is larger than the area (high scale factors, small screens). Pixels.
  static QPoint startPosition(const QRect& available, const QSize& window);

  // Font face of the digital readouts (empty: the default monospace face).
  static void setDigitFontFamily(const QString& family);

  // Panels.
  void panelAction(PanelAction action);
  int heightTwips() const;
  // Hover pairs back to idle.
  void ResetHover();
  // Cuts the window and the ball frame from their bitmaps.
  void ShapeWindow();
  // Writes Left, Top and Width of the waveform strip (ZorerOrod), twips.
  void publishGeometry();
  // Above other windows, unless the help program's window is open.
  void bringToTop();
  // Takes the window out of the topmost band and raises an open help window
  // or starts the help program; a missing one is reported, never retried.
  void startHelp();
  // The close picture's release, Alt+F4 and the window manager's close:
  // stops the movement, deletes the channel files, says goodbye and ends the
  // program (closed() is emitted once).
  void closeProgram();

  SoundKnobs& soundKnobs() { return *knobs_; }
  MovementDriver& movement() { return *movement_; }
  WindowDrag& drag() { return *drag_; }
  // The waveform view's window: hidden while the window is dragged or
  // minimised or its Main panel is hidden.
  ScopeStrip& scopeStrip() { return *strip_; }
  // The tempo figure for the progress meter (0 until the speed knob ran).
  double SoundSpeedFactor() const;

  // The boxes and knobs an item's settings are made of.
  ItemControls& itemControls() { return *itemControls_; }

  // The sources and the transport, and the play list they walk.
  Transport& transport() { return *transport_; }
  PlayList& playList() { return *playList_; }

  // EngineView.
  void setProgressLevel(double percent) override;
  void setProgressToolTip(const std::string& text) override;
  void showLogoPanel() override;
  void showBusy(bool busy) override;
  void soundDeviceLost(const std::string& why) override;
  void effectUnavailable(const std::string& why) override;

  // TransportView (the ball's tag is MovementView's).
  void showPicture(Picture p, bool shown) override;
  void setPictureHand(Picture p, bool hand) override;
  void setPictureEnabled(Picture p, bool enabled) override;
  void setPictureToolTip(Picture p, const std::string& text) override;
  void setLedText(const std::string& text) override;
  std::string ledText() const override;
  void setLedLeft(int leftTwips) override;
  void setLedVisible(bool visible) override;
  bool ledVisible() const override;
  void resetProgress() override;
  void showProgress(bool shown) override;
  void setProgress(double percent, const std::string& toolTip) override;
  void clearMeters() override;
  void setListAcceptsDrops(bool accepts) override;
  void focusList() override;
  void resetRoomCursor() override;
  std::vector<std::string> chooseWaveFiles() override;
  std::string choosePlayListFile(bool save) override;

  // MovementView.
  void moveBall(double leftPixels, double topPixels) override;
  void setBallVisible(bool visible) override;
  // Shows or hides the ball where it stands (setBallVisible first takes a
  // place still waiting for a frame).
  void setBallShown(bool shown) override;
  bool ballShown() const;
  void raiseBall() override;
  double ballWidthPixels() const override;
  double ballHeightPixels() const override;
  std::string ballTag() const override;
  void setBallTag(const std::string& tag) override;
  RoomGeometry roomGeometry() const override;
  void setRoomCursor(RoomCursor cursor) override;
  void setMeterLevel(Meter meter, double level) override;
  int knobPosition(BallKnob knob) const override;
  void setKnobPosition(BallKnob knob, int position) override;
  void setKnobLabel(BallKnob knob, const std::string& text) override;
  void setDimIndex(int index) override;
  void clearTracks() override;
  void addTrack(const std::string& text) override;
  void setTrackIndex(int index) override;
  WindowRect manualArea() const override;
  WindowPoint cursorPosition() const override;
  void disableCdPanelTimer() override;

  // The animation frames drawn so far and the last one's region (window
  // pixels), for tests and benches.
  long framesPainted() const { return framesPainted_; }
  const QRegion& lastFrameRegion() const { return lastFrame_; }

 signals:
  // The close action finished; the program should end.
  void closed();

 protected:
  void changeEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void wireTopStrip();
  void wireMain();
  void wireSetting();
  void wireRoom();
  void wireTransport();
  void wirePlayList();
  // Keys that work whatever has focus (the knobs keep their plain keys).
  void wireKeys();
  // A picture whose press shows its pressed twin until the release, which
  // then runs action.
  void wirePress(const char* idle, const char* pressed, std::function<void()> action);
  // A source button and its switched-on picture beneath: the press hides
  // the button, so the release of the same click lands on the picture
  // beneath, which takes the mouse for it. `onAction` is the switched-on
  // picture's own press (onOnPress) or click.
  void wireSource(const char* button, const char* on, std::function<void()> down, std::function<void()> up,
                  std::function<void()> onAction, bool onOnPress);
  // An idle picture that hides on hover so its twin below shows; the twin's
  // release runs action.
  void wirePair(const char* idle, const char* hot, bool resetFirst, std::function<void()> action);
  // The constructor's two parts (frm_head_sound_build.cpp): the layout's
  // widgets by name, then the ball layer over them.
  void findWidgets();
  void setUpBallLayer();
  void setHeightTwips(int twips);
  void setOpenPictures(bool main, bool setting, bool room);
  // Gives each level meter the picture of what lies under it (LEDMeter::setBackdrop).
  void takeMeterBackdrops();
  void setStaysOnTop(bool on);
  // The ball's place and the pan meters are drawn at most once per display
  // frame: the fastest tracks tick every millisecond, far above any
  // screen's refresh. A frame that is due is drawn when the tick returns to
  // the event loop, with everything that tick set.
  void requestFrame();
  void drawFrame();
  // Moves the ball's widget and its drawing; repaints nothing (a frame
  // repaints what it changed in one go).
  void placeBall(const QPoint& topLeft);
  // The same outside a frame: the old and the new place are repainted.
  void placeBallNow(const QPoint& topLeft);
  // The end of a movement tick: a frame that is due is drawn and sent to
  // the display now, in the tick's own turn of the event loop, instead of
  // one turn later for the frame timer and one more for the repaint.
  void tickEnded();
  // Tells the ball layer where the room draws the ball itself.
  void maskBallLayer();
  SkinPicture* pic(const char* name) const;
  template <class T>
  T* child(const char* name) const {
    return findChild<T*>(QString::fromLatin1(name));
  }

  SharedSettings& store_;
  std::unique_ptr<SoundKnobs> knobs_;
  std::unique_ptr<MovementDriver> movement_;
  std::unique_ptr<ScopeStrip> strip_;
  std::array<Knob*, 6> knobWidgets_{};
  std::array<QLabel*, 6> knobLabels_{};

  SkinPicture* imgMain_ = nullptr;
  SkinPicture* image2_ = nullptr;
  QWidget* picManual_ = nullptr;
  // Lies over the whole window above every other child, takes no mouse and
  // draws the ball: a frame's changes are repainted through it (drawFrame).
  BallLayer* frameLayer_ = nullptr;
  // The ball's place, size, shape and tag; always hidden (it never paints
  // and is never created on the display, so its moves are cheap). The layer
  // draws the ball where this widget stands.
  SkinPicture* framBall_ = nullptr;
  QWidget* picture1_ = nullptr;
  QFrame* frmKelvane_ = nullptr;
  QLabel* lblLogo_ = nullptr;
  QLabel* picForm_ = nullptr;
  QLabel* picBall_ = nullptr;
  LEDMeter* meter1_ = nullptr;
  LEDMeter* meter2_ = nullptr;
  LEDMeter* timer_ = nullptr;
  QComboBox* cmbDim_ = nullptr;
  QComboBox* cmbTrack_ = nullptr;
  QTreeWidget* listparts_ = nullptr;
  std::array<QWidget*, 4> lines_{};  // Line0..Line3
  QTimer frame_;
  QRect layerMaskRoom_;  // the room's place the ball layer was last told
  // What a frame may change, painted by the frame itself (frame_painter.h).
  std::vector<FramePiece> framePieces_;
  QRegion lastFrame_;
  long framesPainted_ = 0;
  QElapsedTimer sinceFrame_;
  std::optional<QPoint> pendingBall_;
  std::array<std::optional<double>, 3> pendingMeters_{};  // volume, left, right

  std::string ballTag_ = "NOT_MOVE";
  std::unique_ptr<PlayList> playList_;
  std::unique_ptr<ItemControls> itemControls_;
  Transport* transport_ = nullptr;

  WindowDrag* drag_ = nullptr;
  HelpLauncher* help_ = nullptr;
  bool closing_ = false;
};

}  // namespace orbi
