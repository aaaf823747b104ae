// What the transport shows in the main window and asks of it: the transport
// and source pictures (each named by Picture; a hover pair is two pictures
// that swap), the LED line, the progress meter, the play list's focus and
// drops, the logo panel, the busy pointer and the file boxes. The window
// implements it; the transport never reaches the window's widgets.
// GUI thread only.
#pragma once

#include <string>
#include <vector>

namespace orbi {

enum class Picture {
  PlayIdle, PlayHot,
  StopIdle, StopHot,
  PauseIdle, PauseHot,
  LoopIdle, LoopHot,
  EjectIdle, EjectHot,
  // The source buttons; each hides to show its switched-on picture.
  WavButton, CdButton, MicButton, AuxButton,
  LogoKelvane,
  BackTrack, ForwardTrack, FastForward, Rewind,
};

class TransportView {
 public:
  virtual ~TransportView() = default;

  virtual void showPicture(Picture p, bool shown) = 0;
  // A pointing hand over the picture, else the arrow.
  virtual void setPictureHand(Picture p, bool hand) = 0;
  virtual void setPictureEnabled(Picture p, bool enabled) = 0;
  virtual void setPictureToolTip(Picture p, const std::string& text) = 0;

  // The LED line (lblLogo): its text, its left edge in twips, and its
  // visibility for the pause blink.
  virtual void setLedText(const std::string& text) = 0;
  virtual std::string ledText() const = 0;
  virtual void setLedLeft(int leftTwips) = 0;
  virtual void setLedVisible(bool visible) = 0;
  virtual bool ledVisible() const = 0;

  // The progress meter (LEDtimer) and the level meters.
  virtual void resetProgress() = 0;
  virtual void showProgress(bool shown) = 0;
  virtual void setProgress(double percent, const std::string& toolTip) = 0;
  virtual void clearMeters() = 0;

  virtual void setListAcceptsDrops(bool accepts) = 0;
  virtual void focusList() = 0;
  virtual void showLogoPanel() = 0;
  // The room's pointer back to the arrow.
  virtual void resetRoomCursor() = 0;
  // The ball: its tag ("MOVE", "NOT_MOVE") and whether it shows.
  virtual std::string ballTag() const = 0;
  virtual void setBallTag(const std::string& tag) = 0;
  virtual void setBallShown(bool shown) = 0;
  // The busy pointer, counted: as many false as true.
  virtual void showBusy(bool busy) = 0;

  // The boxes that ask for files; empty when cancelled.
  virtual std::vector<std::string> chooseWaveFiles() = 0;
  virtual std::string choosePlayListFile(bool save) = 0;
};

}  // namespace orbi
