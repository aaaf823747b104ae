// The main window's layout: one row per object of the skinned window, in
// creation order (later rows lie on top of earlier ones). The window is
// built from this table; what each object does is wired by FrmHeadSound.
//
// Rectangles are in twips relative to the parent (15 twips per pixel);
// they are converted to pixels rounding to nearest. GUI thread only.
#pragma once

#include <array>

#include <QIcon>
#include <QLabel>
#include <QString>
#include <QWidget>
#include <span>

namespace orbi::layout {

// The band an object lies in (its rows must fit inside it), or the window
// as a whole.
enum class Panel { Window, Offscreen, Top, Main, Setting, Room };

enum class Kind {
  ShapeBitmap,  // QLabel holding the shape bitmap rendered from the artwork
  Picture,      // SkinPicture; no artwork: an invisible hit area
  Area,         // plain QWidget marking a place
  Frame,        // QFrame
  List,         // the play list (QTreeWidget, "File Name" and "Time")
  Digits,       // seven-segment readout, left-aligned, param = pixel size
  DigitsRight,  // the same, right-aligned
  Caption,      // a knob's caption; the tool tip column holds its text
  Knob,
  Meter,        // one-channel LEDMeter, param = segments
  StereoMeter,  // two-channel LEDMeter, param = segments
  Combo,
};

enum Flag : unsigned { kHidden = 1, kMouseTransparent = 2 };

struct TwipsRect {
  int left, top, width, height;
};

struct Item {
  const char* name;
  Kind kind;
  const char* art;  // under ":/svg/", without ".svg"; nullptr: none
  TwipsRect twips;  // empty: the widget's own default geometry
  const char* toolTip;
  Panel panel;
  unsigned flags;
  const char* parent;  // nullptr: the window
  const char* under;   // a picture pair's highlighted twin lying under this one
  int param;
};

// Top and bottom of a panel's band, twips from the window's top.
struct Band {
  int top, bottom;
};
Band bandOf(Panel panel);

std::span<const Item> mainWindow();

// The unlit segments behind a digital readout: a type of its own, so that
// assistive technology leaves them out.
class DigitGhost : public QLabel {
  Q_OBJECT

 public:
  using QLabel::QLabel;
};

QString svgPath(const QString& art);
// The program's icon, rendered from the skin's icon artwork at the usual
// icon sizes.
QIcon windowIcon();
QRect toPixels(const TwipsRect& twips);

// Creates every row's widget as a child of window (or of the row's parent,
// which must come earlier); the digits use family (empty: a monospace face).
void build(QWidget* window, std::span<const Item> items, const QString& digitFamily);

// The six knobs in SoundKnobs order: the knob, its readout and the picture
// under it (which takes the right press that resets the knob).
struct KnobNames {
  const char* knob;
  const char* label;
  const char* picture;
};
inline constexpr std::array<KnobNames, 6> kKnobs = {{
    {"SlidSpeed", "LSpeed", "ImgLSP"},
    {"SlidRad", "LRad", "ImgLRD"},
    {"SlidHor", "Lhor", "ImgLHO"},
    {"SlidVer", "Lver", "ImgLVE"},
    {"SlidPitch", "LPitch", "ImgPitch"},
    {"SlidSoundSpeed", "LSoundS", "ImgSoundS"},
}};

}  // namespace orbi::layout
