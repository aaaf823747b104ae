/*
 * Builds the main window from the kMainWindow table. build() walks the items in table order and,
 * for each one, finds its parent by object name and turns its twips rectangle into pixels. It then
 * has create() make the widget for the item's kind, and applies the name, geometry, tool tip and
 * flags. Parents and twins are looked up among widgets already built, so the table's order is also
 * its dependency order. bandOf() gives each panel's vertical strip in twips, and mainWindow(),
 * svgPath() and toPixels() expose the table, the art paths and the conversion to other code.
 */
#include "orbisonic/window/layout.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <cmath>

#include "common/store/protocol.h"
#include "orbisonic/controls/knob.h"
#include "orbisonic/controls/ledmeter.h"
#include "orbisonic/window/region.h"
#include "orbisonic/window/skin_picture.h"
#include "orbisonic/window/texts.h"
#include "orbisonic/window/whole_rows.h"

namespace orbi::layout {
namespace {

// Fields run name, kind, art, twips rect, tool tip, panel, flags, parent name, the twin this item
// lies over, and a parameter. Any parent or twin must appear earlier in the table. In each hover
// pair the highlighted picture comes first and the idle one that names it comes after, so the idle
// one is created later and stacks above it. Knob rects are relative to their picture: 75 = (840 -
// 690) / 2 centres a 690-wide knob in its 840-wide slot. Each Line row fills the last 15 twips of
// a band; for example Line1 at 4365 + 15 = 4380, where Room starts.
constexpr Item kMainWindow[] = {
    {"PicForm", Kind::ShapeBitmap, "skin", {-30000, 0, 7650, 10605}, nullptr, Panel::Offscreen, kHidden, nullptr, nullptr, 0},
    {"PicBall", Kind::ShapeBitmap, "ball", {-30000, 0, 450, 495}, nullptr, Panel::Offscreen, kHidden, nullptr, nullptr, 0},
    {"ImgMAIN", Kind::Picture, "skin", {0, 0, 7650, 10605}, nullptr, Panel::Window, 0, nullptr, nullptr, 0},
    {"Line0", Kind::Area, nullptr, {0, 11055, 7650, 15}, nullptr, Panel::Window, kHidden, nullptr, nullptr, 0},
    {"Line1", Kind::Area, nullptr, {0, 4365, 7650, 15}, nullptr, Panel::Window, kHidden, nullptr, nullptr, 0},
    {"Line2", Kind::Area, nullptr, {0, 3015, 7650, 15}, nullptr, Panel::Window, kHidden, nullptr, nullptr, 0},
    {"Line3", Kind::Area, nullptr, {0, 1695, 7650, 15}, nullptr, Panel::Window, kHidden, nullptr, nullptr, 0},
    {"ImgHeader", Kind::Picture, nullptr, {0, 0, 4500, 465}, nullptr, Panel::Top, 0, nullptr, nullptr, 0},
    {"Image1_0", Kind::Picture, "buttons/panel_main", {4590, 105, 330, 270}, "Hide Main", Panel::Top, 0, nullptr, nullptr, 0},
    {"ImgMclose", Kind::Picture, "buttons/panel_main_open", {4590, 105, 330, 270}, "Open Main", Panel::Top, kHidden, nullptr, nullptr, 0},
    {"Image1_1", Kind::Picture, "buttons/panel_set", {4950, 105, 330, 270}, "Hide Setting", Panel::Top, 0, nullptr, nullptr, 0},
    {"ImgSclose", Kind::Picture, "buttons/panel_set_open", {4950, 105, 330, 270}, "Open Seting", Panel::Top, kHidden, nullptr, nullptr, 0},
    {"Image1_2", Kind::Picture, "buttons/panel_room", {5310, 105, 330, 270}, "Hide Room", Panel::Top, 0, nullptr, nullptr, 0},
    {"ImgRclose", Kind::Picture, "buttons/panel_room_open", {5310, 105, 330, 270}, "Open Room", Panel::Top, kHidden, nullptr, nullptr, 0},
    {"ImgHelp", Kind::Picture, "buttons/help", {5850, 90, 360, 300}, "Help", Panel::Top, 0, nullptr, nullptr, 0},
    {"ImgHelpMV", Kind::Picture, "buttons/help_hi", {5850, 90, 360, 300}, "Help", Panel::Top, kHidden, nullptr, nullptr, 0},
    {"ImgCntrlerMV", Kind::Picture, "buttons/panelonly_hi", {6240, 90, 360, 300}, "Show Panel Only", Panel::Top, 0, nullptr, nullptr, 0},
    {"ImgCntrler", Kind::Picture, "buttons/panelonly", {6240, 90, 360, 300}, "Show Panel Only", Panel::Top, 0, nullptr, "ImgCntrlerMV", 0},
    {"ImgMinimaizeSPmv", Kind::Picture, "buttons/minimise_hi", {6630, 90, 360, 300}, "Minimaize ALL", Panel::Top, 0, nullptr, nullptr, 0},
    {"ImgMinimaizeSP", Kind::Picture, "buttons/minimise", {6630, 90, 360, 300}, "Minimaize ALL", Panel::Top, 0, nullptr, "ImgMinimaizeSPmv", 0},
    {"ImgCloseALLmv", Kind::Picture, "buttons/close_hi", {7050, 90, 360, 300}, "CLOSE", Panel::Top, 0, nullptr, nullptr, 0},
    {"ImgCloseALL", Kind::Picture, "buttons/close", {7050, 90, 360, 300}, "CLOSE", Panel::Top, 0, nullptr, "ImgCloseALLmv", 0},
    {"Listparts", Kind::List, nullptr, {210, 525, 4950, 1080}, nullptr, Panel::Top, 0, nullptr, nullptr, 0},
    {"ImgImport", Kind::Picture, "buttons/import", {5295, 600, 360, 300}, "Import Play List", Panel::Top, 0, nullptr, nullptr, 0},
    {"ImgExport", Kind::Picture, "buttons/export", {5295, 1230, 360, 300}, "Export Play List", Panel::Top, 0, nullptr, nullptr, 0},
    {"FrmKelvane", Kind::Frame, nullptr, {5775, 510, 1680, 1110}, nullptr, Panel::Top, 0, nullptr, nullptr, 0},
    {"ImgKelvane", Kind::Picture, "logo", {0, 15, 1680, 1080}, nullptr, Panel::Top, 0, "FrmKelvane", nullptr, 0},
    {"LedDisplay", Kind::Area, nullptr, {195, 1755, 4395, 330}, nullptr, Panel::Main, 0, nullptr, nullptr, 0},
    {"lblLogo", Kind::Digits, nullptr, {90, 15, 4305, 300}, nullptr, Panel::Main, 0, "LedDisplay", nullptr, 14},
    {"Picture1", Kind::Area, nullptr, {195, 2130, 4365, 840}, nullptr, Panel::Main, kMouseTransparent, nullptr, nullptr, 0},
    {"ImgLogoKelvane", Kind::Picture, "mark", {4200, 2700, 330, 240}, nullptr, Panel::Main, 0, nullptr, nullptr, 0},
    {"ImgMSR", Kind::Picture, nullptr, {4680, 1725, 2640, 555}, nullptr, Panel::Main, 0, nullptr, nullptr, 0},
    {"LEDMeter2", Kind::StereoMeter, nullptr, {4890, 1755, 2400, 240}, nullptr, Panel::Main, kMouseTransparent, nullptr, nullptr, 32},
    {"LEDMeter1", Kind::Meter, nullptr, {4890, 2010, 2400, 135}, nullptr, Panel::Main, kMouseTransparent, nullptr, nullptr, 32},
    {"LEDtimer", Kind::Meter, nullptr, {4890, 2175, 2400, 105}, nullptr, Panel::Main, kMouseTransparent, nullptr, nullptr, 40},
    {"ImgPlayer", Kind::Picture, nullptr, {4680, 2295, 2640, 720}, nullptr, Panel::Main, 0, nullptr, nullptr, 0},
    {"ImgBackTrk", Kind::Picture, "buttons/prev", {4710, 2340, 360, 300}, "Previous", Panel::Main, kHidden, nullptr, nullptr, 0},
    {"ImgRew", Kind::Picture, "buttons/rew", {5085, 2340, 360, 300}, "Rewind", Panel::Main, kHidden, nullptr, nullptr, 0},
    {"ImgPlayMv", Kind::Picture, "buttons/play_hi", {5460, 2340, 360, 300}, "Play", Panel::Main, kHidden, nullptr, nullptr, 0},
    {"ImgPlayW", Kind::Picture, "buttons/play", {5460, 2340, 360, 300}, "Play", Panel::Main, 0, nullptr, nullptr, 0},
    {"ImgPouseMv", Kind::Picture, "buttons/pause_hi", {5835, 2340, 360, 300}, "Pause", Panel::Main, kHidden, nullptr, nullptr, 0},
    {"ImgPouseW", Kind::Picture, "buttons/pause", {5835, 2340, 360, 300}, "Pause", Panel::Main, 0, nullptr, nullptr, 0},
    {"ImgStopMv", Kind::Picture, "buttons/stop_hi", {6210, 2340, 360, 300}, "Stop", Panel::Main, kHidden, nullptr, nullptr, 0},
    {"ImgStopW", Kind::Picture, "buttons/stop", {6210, 2340, 360, 300}, "Stop", Panel::Main, 0, nullptr, nullptr, 0},
    {"ImgFF", Kind::Picture, "buttons/ff", {6585, 2340, 360, 300}, "Fast Forward", Panel::Main, kHidden, nullptr, nullptr, 0},
    {"ImgFW", Kind::Picture, "buttons/next", {6960, 2340, 360, 300}, "Next", Panel::Main, kHidden, nullptr, nullptr, 0},
    {"ImgLoopMv", Kind::Picture, "buttons/loop_hi", {4710, 2685, 360, 300}, "Loop", Panel::Main, kHidden, nullptr, nullptr, 0},
    {"ImgLoopW", Kind::Picture, "buttons/loop", {4710, 2685, 360, 300}, "Loop", Panel::Main, 0, nullptr, nullptr, 0},
    {"ImgEjectMv", Kind::Picture, "buttons/eject_hi", {5085, 2685, 360, 300}, "Open Files", Panel::Main, kHidden, nullptr, nullptr, 0},
    {"ImgEjectW", Kind::Picture, "buttons/eject", {5085, 2685, 360, 300}, "Open Files", Panel::Main, 0, nullptr, nullptr, 0},
    {"ImgOPEN", Kind::Picture, "buttons/open", {5460, 2685, 360, 300}, "Open Wave Files", Panel::Main, 0, nullptr, nullptr, 0},
    {"ImgCDplayerBack", Kind::Picture, "buttons/cd_prev", {6060, 2730, 300, 240}, "Previous Track", Panel::Main, kHidden, nullptr, nullptr, 0},
    {"ImgCDplayerRR", Kind::Picture, "buttons/cd_rew", {6375, 2730, 300, 240}, "Rewind", Panel::Main, kHidden, nullptr, nullptr, 0},
    {"ImgCDplayerFF", Kind::Picture, "buttons/cd_ff", {6690, 2730, 300, 240}, "Fast Forward", Panel::Main, kHidden, nullptr, nullptr, 0},
    {"ImgCDplayerFW", Kind::Picture, "buttons/cd_next", {7005, 2730, 300, 240}, "Next Track", Panel::Main, kHidden, nullptr, nullptr, 0},
    {"ImgHideMainMV", Kind::Picture, "buttons/hide_main_hi", {7395, 1770, 180, 240}, "Close Main", Panel::Main, 0, nullptr, nullptr, 0},
    {"ImgHideMain", Kind::Picture, "buttons/hide_main", {7395, 1770, 180, 240}, "Close Main", Panel::Main, 0, nullptr, "ImgHideMainMV", 0},
    {"CmbDim", Kind::Combo, nullptr, {210, 3165, 1320, 210}, nullptr, Panel::Setting, 0, nullptr, nullptr, 0},
    {"CmbTrack", Kind::Combo, nullptr, {210, 3480, 1320, 210}, nullptr, Panel::Setting, 0, nullptr, nullptr, 0},
    {"CmbEff", Kind::Combo, nullptr, {210, 3795, 1320, 210}, nullptr, Panel::Setting, 0, nullptr, nullptr, 0},
    {"ImgResetDn", Kind::Picture, "buttons/reset_hi", {210, 4050, 600, 270}, nullptr, Panel::Setting, 0, nullptr, nullptr, 0},
    {"ImgReset", Kind::Picture, "buttons/reset", {210, 4050, 600, 270}, "Reset Setting", Panel::Setting, 0, nullptr, "ImgResetDn", 0},
    {"ImgSaveMV", Kind::Picture, "buttons/save_hi", {900, 4050, 600, 270}, nullptr, Panel::Setting, 0, nullptr, nullptr, 0},
    {"ImgSAVE", Kind::Picture, "buttons/save", {900, 4050, 600, 270}, "Save Setting", Panel::Setting, 0, nullptr, "ImgSaveMV", 0},
    {"CaptionSlidSpeed", Kind::Caption, nullptr, {1590, 3090, 840, 135}, "SPEED BALL", Panel::Setting, kMouseTransparent, nullptr, nullptr, 0},
    {"ImgLSP", Kind::Picture, nullptr, {1590, 3225, 840, 720}, nullptr, Panel::Setting, 0, nullptr, nullptr, 0},
    {"SlidSpeed", Kind::Knob, nullptr, {75, 0, 690, 690}, "SPEED BALL", Panel::Setting, 0, "ImgLSP", nullptr, 0},
    {"LSpeed", Kind::DigitsRight, nullptr, {1680, 4005, 660, 225}, nullptr, Panel::Setting, 0, nullptr, nullptr, 11},
    {"CaptionSlidRad", Kind::Caption, nullptr, {2430, 3090, 840, 135}, "RAD BALL", Panel::Setting, kMouseTransparent, nullptr, nullptr, 0},
    {"ImgLRD", Kind::Picture, nullptr, {2430, 3225, 840, 720}, nullptr, Panel::Setting, 0, nullptr, nullptr, 0},
    {"SlidRad", Kind::Knob, nullptr, {75, 0, 690, 690}, "RAD BALL", Panel::Setting, 0, "ImgLRD", nullptr, 0},
    {"LRad", Kind::DigitsRight, nullptr, {2520, 4005, 660, 225}, nullptr, Panel::Setting, 0, nullptr, nullptr, 11},
    {"CaptionSlidHor", Kind::Caption, nullptr, {3270, 3090, 840, 135}, "HOR BALL", Panel::Setting, kMouseTransparent, nullptr, nullptr, 0},
    {"ImgLHO", Kind::Picture, nullptr, {3270, 3225, 840, 720}, nullptr, Panel::Setting, 0, nullptr, nullptr, 0},
    {"SlidHor", Kind::Knob, nullptr, {75, 0, 690, 690}, "HOR BALL", Panel::Setting, 0, "ImgLHO", nullptr, 0},
    {"Lhor", Kind::DigitsRight, nullptr, {3360, 4005, 660, 225}, nullptr, Panel::Setting, 0, nullptr, nullptr, 11},
    {"CaptionSlidVer", Kind::Caption, nullptr, {4110, 3090, 840, 135}, "VER BALL", Panel::Setting, kMouseTransparent, nullptr, nullptr, 0},
    {"ImgLVE", Kind::Picture, nullptr, {4110, 3225, 840, 720}, nullptr, Panel::Setting, 0, nullptr, nullptr, 0},
    {"SlidVer", Kind::Knob, nullptr, {75, 0, 690, 690}, "VER BALL", Panel::Setting, 0, "ImgLVE", nullptr, 0},
    {"Lver", Kind::DigitsRight, nullptr, {4200, 4005, 660, 225}, nullptr, Panel::Setting, 0, nullptr, nullptr, 11},
    {"CaptionSlidPitch", Kind::Caption, nullptr, {4950, 3090, 840, 135}, "SOUND PITCH", Panel::Setting, kMouseTransparent, nullptr, nullptr, 0},
    {"ImgPitch", Kind::Picture, nullptr, {4950, 3225, 840, 720}, nullptr, Panel::Setting, 0, nullptr, nullptr, 0},
    {"SlidPitch", Kind::Knob, nullptr, {75, 0, 690, 690}, "SOUND PITCH", Panel::Setting, 0, "ImgPitch", nullptr, 0},
    {"LPitch", Kind::DigitsRight, nullptr, {5040, 4005, 660, 225}, nullptr, Panel::Setting, 0, nullptr, nullptr, 11},
    {"CaptionSlidSoundSpeed", Kind::Caption, nullptr, {5790, 3090, 840, 135}, "SOUND SPEED", Panel::Setting, kMouseTransparent, nullptr, nullptr, 0},
    {"ImgSoundS", Kind::Picture, nullptr, {5790, 3225, 840, 720}, nullptr, Panel::Setting, 0, nullptr, nullptr, 0},
    {"SlidSoundSpeed", Kind::Knob, nullptr, {75, 0, 690, 690}, "SOUND SPEED", Panel::Setting, 0, "ImgSoundS", nullptr, 0},
    {"LSoundS", Kind::DigitsRight, nullptr, {5880, 4005, 660, 225}, nullptr, Panel::Setting, 0, nullptr, nullptr, 11},
    {"ImgWavOff", Kind::Picture, "buttons/src_wav_hi", {6705, 3120, 600, 270}, "Wave Files", Panel::Setting, 0, nullptr, nullptr, 0},
    {"ImgWav", Kind::Picture, "buttons/src_wav", {6705, 3120, 600, 270}, "Wave Files", Panel::Setting, 0, nullptr, "ImgWavOff", 0},
    {"ImgCDoff", Kind::Picture, "buttons/src_cd_hi", {6705, 3420, 600, 270}, "CD Player", Panel::Setting, 0, nullptr, nullptr, 0},
    {"ImgCD", Kind::Picture, "buttons/src_cd", {6705, 3420, 600, 270}, "CD Player", Panel::Setting, 0, nullptr, "ImgCDoff", 0},
    {"ImgMicOff", Kind::Picture, "buttons/src_mic_hi", {6705, 3720, 600, 270}, "Microphone", Panel::Setting, 0, nullptr, nullptr, 0},
    {"ImgMIC", Kind::Picture, "buttons/src_mic", {6705, 3720, 600, 270}, "Microphone", Panel::Setting, 0, nullptr, "ImgMicOff", 0},
    {"ImgAuxOff", Kind::Picture, "buttons/src_aux_hi", {6705, 4020, 600, 270}, "Line In", Panel::Setting, 0, nullptr, nullptr, 0},
    {"ImgAUX", Kind::Picture, "buttons/src_aux", {6705, 4020, 600, 270}, "Line In", Panel::Setting, 0, nullptr, "ImgAuxOff", 0},
    {"ImgHideSetMV", Kind::Picture, "buttons/hide_set_hi", {7395, 3120, 180, 240}, "Close Setting", Panel::Setting, 0, nullptr, nullptr, 0},
    {"ImgHideSet", Kind::Picture, "buttons/hide_set", {7395, 3120, 180, 240}, "Close Setting", Panel::Setting, 0, nullptr, "ImgHideSetMV", 0},
    {"Image2", Kind::Picture, "room", {600, 4800, 6350, 5445}, nullptr, Panel::Room, 0, nullptr, nullptr, 0},
    {"PicManual", Kind::Area, nullptr, {600, 4800, 6350, 5445}, nullptr, Panel::Room, kMouseTransparent, nullptr, nullptr, 0},
    {"FramBall", Kind::Picture, "ball", {0, 0, 450, 495}, nullptr, Panel::Room, kMouseTransparent, nullptr, nullptr, 0},
    {"ImgHideRoomMV", Kind::Picture, "buttons/hide_room_hi", {7395, 4470, 180, 240}, "Close Room", Panel::Room, 0, nullptr, nullptr, 0},
    {"ImgHideRoom", Kind::Picture, "buttons/hide_room", {7395, 4470, 180, 240}, "Close Room", Panel::Room, 0, nullptr, "ImgHideRoomMV", 0},

};

// Each combo box gets this sheet in create(). The drop-down arrow is drawn from the
// :/svg/arrow.svg resource, and disabled boxes grey their text.
const char* kComboStyle =
    "QComboBox { background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 #141517, stop:1 #0b0c0d);"
    " color: #ffb45a; border: 1px solid #47494f; border-radius: 3px; padding: 1px 4px;"
    " font: bold 9px 'DejaVu Sans'; }"
    "QComboBox:disabled { color: #6b6e75; }"
    "QComboBox::drop-down { border: 0; width: 12px; }"
    "QComboBox::down-arrow { image: url(:/svg/arrow.svg); width: 8px; height: 6px; }"
    "QComboBox QAbstractItemView { background: #101113; color: #dfe2e8; selection-background-color: #3a2a14;"
    " selection-color: #ffb45a; border: 1px solid #47494f; font: 9px 'DejaVu Sans'; }";

// The tree itself has a transparent background so the skin picture under the list shows through.
// The scroll bar has zero-height add and sub lines, so it shows only its groove and handle.
const char* kListStyle =
    "QTreeWidget { background: transparent; color: white; border: 0; font: 9px 'DejaVu Sans'; }"
    "QHeaderView::section { background: #1a1c1f; color: #8a8e97; border: 0; border-right: 1px solid #2c2e33;"
    " font: bold 8px 'DejaVu Sans'; padding: 1px 4px; }"
    "QScrollBar:vertical { background: #0b0c0d; width: 7px; }"
    "QScrollBar::handle:vertical { background: #3a3c41; border-radius: 3px; min-height: 12px; }"
    "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }";

// Divides in double and rounds to the nearest pixel, with halves away from zero. A negative twips
// value such as the offscreen left of -30000 therefore maps to the mirror of its positive value.
int pixels(int twips) { return static_cast<int>(std::lround(twips / double(proto::kTwipsPerPixel))); }

// With an empty family the readout uses DejaVu Sans Mono and gets no ghost. With a named family, a
// DigitGhost showing dim eights is created first at the same rect r. It sits in the same parent,
// and the readout label is created after it, so the label stacks above the ghost. build() sets the
// label's own geometry from the same r later.
QLabel* digits(QWidget* parent, const QRect& r, int pixelSize, Qt::Alignment align, const QString& family) {
  QFont f = family.isEmpty() ? QFont(QStringLiteral("DejaVu Sans Mono")) : QFont(family);
  f.setPixelSize(pixelSize);
  // Unlit segments behind the readout, as on a real display.
  if (!family.isEmpty()) {
    auto* ghost = new DigitGhost(parent);
    ghost->setGeometry(r);
    ghost->setFont(f);
    ghost->setAlignment(align | Qt::AlignVCenter);
    // Right-aligned readouts (the knob values) get 4 eights and left-aligned ones (the long
    // display line) get 24, so the ghost fills the field the way lit text would.
    ghost->setText(QString(align & Qt::AlignRight ? 4 : 24, QLatin1Char('8')));
    // Alpha 22 out of 255 keeps the unlit segments faint behind the lit colour #3df56a used by the
    // label below.
    ghost->setStyleSheet(QStringLiteral("color: rgba(61, 245, 106, 22); background: transparent;"));
    // The ghost takes no mouse events, so hover and clicks pass to the widgets beneath it.
    ghost->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  auto* l = new QLabel(parent);
  l->setFont(f);
  l->setAlignment(align | Qt::AlignVCenter);
  l->setStyleSheet(QStringLiteral("color: #3df56a; background: transparent;"));
  l->setMouseTracking(true);
  return l;
}

// A fixed 8-pixel bold, semi-condensed font with centred text. build() gives captions no tool tip,
// because their tool tip string is already the visible text.
QLabel* caption(QWidget* parent, const QString& text) {
  QFont f(QStringLiteral("DejaVu Sans Condensed"));
  f.setPixelSize(8);
  f.setBold(true);
  f.setStretch(QFont::SemiCondensed);
  // Two-word captions have to fit their knob's slot at a legible size.
  f.setLetterSpacing(QFont::AbsoluteSpacing, -0.4);
  auto* l = new QLabel(text, parent);
  l->setAlignment(Qt::AlignCenter);
  l->setFont(f);
  l->setStyleSheet(QStringLiteral("color: #a9a5a8; background: transparent;"));
  return l;
}

// Two columns: the file name stretches to fill the width and the time column is fixed at 54
// pixels. With the last section not stretching, the name column takes up every change in width.
QTreeWidget* playList(QWidget* parent) {
  auto* list = new QTreeWidget(parent);
  list->setColumnCount(2);
  list->setHeaderLabels(
      {QCoreApplication::translate("Window", "File Name"), QCoreApplication::translate("Window", "Time")});
  list->setRootIsDecorated(false);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->header()->setStretchLastSection(false);
  list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  list->header()->resizeSection(1, 54);
  list->setStyleSheet(QString::fromLatin1(kListStyle));
  // Mouse tracking is turned on for both the tree and its viewport, because the viewport receives
  // the list's mouse moves. Without it, move events arrive only while a button is held.
  list->setMouseTracking(true);
  list->setAccessibleName(QCoreApplication::translate("Window", "Play List"));
  list->viewport()->setMouseTracking(true);
  keepWholeRows(list);
  return list;
}

// The captions the skin paints beside the boxes.
QString comboName(const char* name) {
  // The three combo names map to translated captions. Any other name gets an empty string, which
  // becomes the combo's accessible description.
  const QLatin1String n(name);
  if (n == QLatin1String("CmbDim")) return QCoreApplication::translate("Window", "DIMENSION");
  if (n == QLatin1String("CmbTrack")) return QCoreApplication::translate("Window", "TRACK");
  if (n == QLatin1String("CmbEff")) return QCoreApplication::translate("Window", "EFFECT");
  return {};
}

// The item's art name is turned into a resource path once, and left empty when the item has none.
// Each kind then gets a new widget parented to parent. Digits, meters and stereo meters read
// item.param: for digits it is a pixel size, and for meters it is passed as the LEDMeter's last
// constructor argument.
QWidget* create(QWidget* parent, const Item& item, const QRect& r, const QString& family) {
  const QString art = item.art ? svgPath(QString::fromLatin1(item.art)) : QString();
  switch (item.kind) {
    case Kind::ShapeBitmap: {
      auto* l = new QLabel(parent);
      // The bitmap is rendered at the pixel size of the item's rect, so PicForm's bitmap matches
      // the full skin size, the same size given to ImgMAIN.
      l->setPixmap(QPixmap::fromImage(shapeBitmap(art, r.size())));
      return l;
    }
    case Kind::Picture: return new SkinPicture(parent, QString::fromLatin1(item.name), art, r);
    case Kind::Area: return new QWidget(parent);
    case Kind::Frame: return new QFrame(parent);
    case Kind::List: return playList(parent);
    case Kind::Digits: return digits(parent, r, item.param, Qt::AlignLeft, family);
    case Kind::DigitsRight: return digits(parent, r, item.param, Qt::AlignRight, family);
    // A caption's label text is its tool tip string, passed through the window texts.
    case Kind::Caption: return caption(parent, texts::window(item.toolTip));
    case Kind::Knob: return new Knob(parent);
    // Meters pass 1 as the second constructor argument and stereo meters pass 2; otherwise the two
    // are built the same way.
    case Kind::Meter: return new LEDMeter(parent, 1, Qt::Horizontal, item.param);
    case Kind::StereoMeter: return new LEDMeter(parent, 2, Qt::Horizontal, item.param);
    case Kind::Combo: {
      auto* c = new QComboBox(parent);
      c->setStyleSheet(QString::fromLatin1(kComboStyle));
      c->setAccessibleDescription(comboName(item.name));
      return c;
    }
  }
  return nullptr;
}

}  // namespace

// The bands are contiguous in twips: each panel's end equals the next panel's start (1710, 3030,
// 4380). Room runs to 11070, which is where Line0 ends (11055 + 15). Window and Offscreen items,
// and any other value, get the whole height from 0 to 11070.
Band bandOf(Panel panel) {
  switch (panel) {
    case Panel::Top: return {0, 1710};
    case Panel::Main: return {1710, 3030};
    case Panel::Setting: return {3030, 4380};
    case Panel::Room: return {4380, 11070};
    case Panel::Window:
    case Panel::Offscreen: break;
  }
  return {0, 11070};
}

// The span views the static table, so it stays valid for the whole run of the program.
std::span<const Item> mainWindow() { return kMainWindow; }

QString svgPath(const QString& art) { return QStringLiteral(":/svg/") + art + QStringLiteral(".svg"); }

// Renders the icon art at seven square sizes, from 16 to 256 pixels, so each place that shows the
// icon can use the closest size instead of scaling one image.
QIcon windowIcon() {
  QIcon icon;
  for (int side : {16, 24, 32, 48, 64, 128, 256})
    icon.addPixmap(QPixmap::fromImage(renderSvg(svgPath(QStringLiteral("icon")), QSize(side, side))));
  return icon;
}

// Each field is rounded on its own rather than rounding the right edge. Two rects that touch in
// twips can therefore overlap or leave a one-pixel gap after conversion.
QRect toPixels(const TwipsRect& t) { return {pixels(t.left), pixels(t.top), pixels(t.width), pixels(t.height)}; }

void build(QWidget* window, std::span<const Item> items, const QString& digitFamily) {
  for (const Item& item : items) {
    // A parent named by the item is searched for recursively under the window, so it only has to
    // be a descendant. It must already exist, which is why parents come earlier in the table.
    QWidget* parent = item.parent ? window->findChild<QWidget*>(QString::fromLatin1(item.parent)) : window;
    Q_ASSERT(parent);
    // The rect stays in the parent's coordinates, so a child item's twips are relative to the
    // widget named as its parent, not to the window.
    const QRect r = toPixels(item.twips);
    QWidget* w = create(parent, item, r, digitFamily);
    w->setObjectName(QString::fromLatin1(item.name));
    // A rect with zero width or height leaves the widget at its default geometry instead of
    // shrinking it to nothing.
    if (!r.isEmpty()) w->setGeometry(r);
    // Captions are skipped here because their tool tip string is already their visible text.
    if (item.toolTip && item.kind != Kind::Caption) w->setToolTip(texts::window(item.toolTip));
    // Flags are applied after the geometry, so a hidden widget already has its final position when
    // it is shown later.
    if (item.flags & kHidden) w->hide();
    if (item.flags & kMouseTransparent) w->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The twin named by the item is a picture built earlier. It is told this newly built picture
    // covers it, which links the idle and highlighted pictures of a pair.
    if (item.under) {
      auto* twin = window->findChild<SkinPicture*>(QString::fromLatin1(item.under));
      Q_ASSERT(twin);
      twin->setCoveredBy(static_cast<SkinPicture*>(w));
    }
  }
}

}  // namespace orbi::layout
