/*
 * Builds, loads and shapes the main window. The constructor makes a frameless, topmost, fixed-size
 * black window, builds and finds the layout's widgets, sets up the ball layer and wires each
 * panel. It then creates the knobs, the movement driver, the play list, the item controls and the
 * transport in that order, because each later one takes references to earlier ones. load() runs
 * after construction: it shows the transport pictures, shapes the window from its skin bitmap,
 * captures the meters' backdrops, places the ball, writes the idle keys and positions the window.
 * The destructor detaches the driver from the transport's state before the transport goes.
 */
#include "orbisonic/window/frm_head_sound.h"

#include "orbisonic/window/ball_layer.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDropEvent>
#include <QFile>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QShortcut>
#include <QTreeWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "common/store/protocol.h"
#include "orbisonic/controls/knob.h"
#include "orbisonic/controls/ledmeter.h"
#include "orbisonic/controls/sound_knobs.h"
#include "orbisonic/movement/movement.h"
#include "orbisonic/playlist/play_list.h"
#include "orbisonic/transport/item_controls.h"
#include "orbisonic/transport/transport.h"
#include "orbisonic/window/accessible.h"
#include "orbisonic/window/drag.h"
#include "orbisonic/window/help_launcher.h"
#include "orbisonic/window/keyboard.h"
#include "orbisonic/window/layout.h"
#include "orbisonic/window/region.h"
#include "orbisonic/window/scope_strip.h"
#include "orbisonic/window/skin_picture.h"

// Resources of a static library have to be registered by name, outside any
// namespace.
static void initSkinResources() { Q_INIT_RESOURCE(orbisonic); }

namespace orbi {
namespace {

// A function-local static, so a family set through setDigitFontFamily before any window exists is
// the one the constructor hands to layout::build.
QString& digitFamily() {
  static QString family;
  return family;
}


// The transport pictures that load() shows by name through pic().
constexpr const char* kLoadShown[] = {"ImgCDplayerBack", "ImgCDplayerFF", "ImgCDplayerFW", "ImgCDplayerRR",
                                      "ImgBackTrk",      "ImgFW",         "ImgRew",        "ImgFF"};

}  // namespace

QPoint FrmHeadSound::startPosition(const QRect& available, const QSize& window) {
  // Centres the length in the room, then clamps it so it never starts before `start`. For example,
  // start 0, room 800 and length 1000 give centred -100, min(-100, -200) = -200 and max(0, -200) =
  // 0, so the top-left stays on screen. Start 0, room 1000 and length 600 give 200.
  auto place = [](int start, int room, int length) {
    const int centred = start + (room - length) / 2;
    return std::max(start, std::min(centred, start + room - length));
  };
  return {place(available.x(), available.width(), window.width()),
          place(available.y(), available.height(), window.height())};
}

void FrmHeadSound::setDigitFontFamily(const QString& family) { digitFamily() = family; }

FrmHeadSound::FrmHeadSound(SharedSettings& store, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      store_(store),
      strip_(std::make_unique<ScopeStrip>(store)) {
  initSkinResources();
  // Before any child exists: a label's first text already asks for its interface.
  installAccessibility();
  setObjectName(QStringLiteral("frmHeadSound"));
  setWindowTitle(QStringLiteral("Orbisonic Demo"));
  setWindowIcon(layout::windowIcon());
  // Message boxes and the task bar take the application's icon.
  if (QApplication::windowIcon().isNull()) QApplication::setWindowIcon(windowIcon());
  setAttribute(Qt::WA_DeleteOnClose, false);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);
  setAutoFillBackground(true);
  setFixedSize(kWidthTwips / kTwipsPerPixel, kDesignHeightTwips / kTwipsPerPixel);

  layout::build(this, layout::mainWindow(), digitFamily());
  findWidgets();
  setUpBallLayer();

  connect(imgMain_, &SkinPicture::moved, this, &FrmHeadSound::ResetHover);
  connect(imgMain_, &SkinPicture::pressed, this, [this](Qt::MouseButton) { bringToTop(); });
  help_ = new HelpLauncher(this);
  wireTopStrip();
  wireMain();
  wireSetting();
  wireRoom();

  // The knob widgets and labels must already have been found by findWidgets; SoundKnobs works on
  // those arrays.
  knobs_ = std::make_unique<SoundKnobs>(knobWidgets_, knobLabels_, store_, this);
  movement_ = std::make_unique<MovementDriver>(*this, this);
  connect(cmbDim_, &QComboBox::activated, movement_.get(), &MovementDriver::chooseDimension);
  connect(cmbTrack_, &QComboBox::activated, movement_.get(), &MovementDriver::chooseTrack);
  connect(image2_, &SkinPicture::moved, movement_.get(), &MovementDriver::roomMouseMove);
  connect(image2_, &SkinPicture::released, movement_.get(), [this](Qt::MouseButton) { movement_->roomMouseUp(); });

  // The transport is built last: it takes the window as two of its views, plus the store, the
  // list, the knobs, the item controls and the driver.
  playList_ = std::make_unique<PlayList>(*listparts_);
  itemControls_ = std::make_unique<ItemControls>(*knobs_, *movement_, *cmbDim_, *child<QComboBox>("CmbEff"), *cmbTrack_);
  // Locked until Play, as every Stop leaves them.
  itemControls_->setBoxesEnabled(false);
  transport_ = new Transport(*this, *this, store_, *playList_, *knobs_, *itemControls_, *movement_, this);
  // The driver reads the transport's run state from here on; the destructor clears this again
  // first.
  movement_->setRunState(&transport_->state());
  wireTransport();
  wirePlayList();
  wireKeys();
  setUpKeyboard(*this);

  // A one-shot timer that requestFrame restarts for each frame, so at most one frame is ever
  // pending.
  frame_.setSingleShot(true);
  frame_.setTimerType(Qt::PreciseTimer);
  connect(&frame_, &QTimer::timeout, this, &FrmHeadSound::drawFrame);
  // After the driver's own handlers: the tick has set everything by then.
  connect(&movement_->TimerTracks(), &QTimer::timeout, this, &FrmHeadSound::tickEnded);
  connect(&movement_->TimerManual(), &QTimer::timeout, this, &FrmHeadSound::tickEnded);
}

FrmHeadSound::~FrmHeadSound() {
  // Before the members it uses (the movement driver, the knobs, the list);
  // the driver then no longer reads its state.
  movement_->setRunState(nullptr);
  // Deleted by hand rather than left to Qt's child deletion, which runs after the unique_ptr
  // members it refers to are gone. The null lets disableCdPanelTimer see that there is no
  // transport.
  delete transport_;
  transport_ = nullptr;
}

SkinPicture* FrmHeadSound::pic(const char* name) const { return child<SkinPicture>(name); }


void FrmHeadSound::load() {
  for (const char* n : kLoadShown) pic(n)->show();
  clearMeters();
  ShapeWindow();
  takeMeterBackdrops();

  // The ball's home is taken from the room rectangle and the ball size. placeBallNow puts it there
  // at once rather than waiting for a frame.
  const BallCenter c = MovementDriver::ballCenterFor(roomGeometry(), ballWidthPixels(), ballHeightPixels());
  movement_->setBallCenter(c);
  placeBallNow(QPoint(c.x, c.y));
  setBallShown(true);

  using namespace proto;
  // The idle state is written in one call: not paused, play and mode off, and QP and QT at "1".
  store_.writeMany({{keys::CheackPause, kFalse},
                    {keys::Play, kOff},
                    {keys::Mode, kOff},
                    {keys::QP, "1"},
                    {keys::QT, "1"}});

  // The progress meter counts percent, so setProgress values from 0 to 100 fill it.
  timer_->setBounds(0, 100);
  movement_->chooseDimension(0);
  knobs_->setUp();
  knobLabels_[SoundKnobs::SoundSpeed]->setText(QStringLiteral("0"));
  knobLabels_[SoundKnobs::Pitch]->setText(QStringLiteral("0"));

  // screen() can be null; the window then keeps its place.
  if (const QScreen* s = screen()) move(startPosition(s->availableGeometry(), size()));
  QCoreApplication::processEvents();
}

void FrmHeadSound::takeMeterBackdrops() {
  // The window as drawn without each meter, under its rectangle: the
  // meters then paint alone when their levels change.
  for (LEDMeter* m : {meter1_, meter2_, timer_}) {
    m->setBackdrop({});
    m->hide();
    // Grabbed while the meter is hidden, the picture holds only what lies under it. The backdrop
    // is cleared before the grab and set again after it.
    const QPixmap under = grab(m->geometry());
    m->show();
    m->setBackdrop(under);
  }
}

double FrmHeadSound::SoundSpeedFactor() const { return knobs_->soundSpeedFactor(); }

void FrmHeadSound::ShapeWindow() {
  // Reset to 0 before each call because RegionFromBitmap takes it as a modifiable argument.
  qint32 trans = 0;
  setMask(RegionFromBitmap(picForm_->pixmap().toImage(), trans));
  trans = 0;
  framBall_->setMask(RegionFromBitmap(picBall_->pixmap().toImage(), trans));
  // The layer gets the ball's new mask, so its drawing matches the shape just cut; then the ball's
  // rectangle is repainted.
  frameLayer_->setBall(framBall_->svg(), framBall_->size(), framBall_->mask());
  frameLayer_->update(frameLayer_->ballRect());
}

}  // namespace orbi
