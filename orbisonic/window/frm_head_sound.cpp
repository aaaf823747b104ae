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
#include "orbisonic/transport/transport.h"
#include "orbisonic/window/drag.h"
#include "orbisonic/window/help_launcher.h"
#include "orbisonic/window/layout.h"
#include "orbisonic/window/region.h"
#include "orbisonic/window/scope_strip.h"
#include "orbisonic/window/skin_picture.h"

// Resources of a static library have to be registered by name, outside any
// namespace.
static void initSkinResources() { Q_INIT_RESOURCE(orbisonic); }

namespace orbi {
namespace {

QString& digitFamily() {
  static QString family;
  return family;
}


// The six knobs in SoundKnobs order: the knob, its readout and the picture
// under it (which takes the right press that resets the knob).
struct KnobNames {
  const char* knob;
  const char* label;
  const char* picture;
};
constexpr std::array<KnobNames, 6> kKnobs = {{
    {"SlidSpeed", "LSpeed", "ImgLSP"},
    {"SlidRad", "LRad", "ImgLRD"},
    {"SlidHor", "Lhor", "ImgLHO"},
    {"SlidVer", "Lver", "ImgLVE"},
    {"SlidPitch", "LPitch", "ImgPitch"},
    {"SlidSoundSpeed", "LSoundS", "ImgSoundS"},
}};

constexpr const char* kLoadShown[] = {"ImgCDplayerBack", "ImgCDplayerFF", "ImgCDplayerFW", "ImgCDplayerRR",
                                      "ImgBackTrk",      "ImgFW",         "ImgRew",        "ImgFF"};

}  // namespace

QPoint FrmHeadSound::startPosition(const QRect& available, const QSize& window) {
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
  picForm_ = child<QLabel>("PicForm");
  picBall_ = child<QLabel>("PicBall");
  imgMain_ = pic("ImgMAIN");
  for (size_t i = 0; i < lines_.size(); ++i) lines_[i] = findChild<QWidget*>(QStringLiteral("Line%1").arg(i));
  listparts_ = child<QTreeWidget>("Listparts");
  frmKelvane_ = child<QFrame>("FrmKelvane");
  lblLogo_ = child<QLabel>("lblLogo");
  picture1_ = child<QWidget>("Picture1");
  meter1_ = child<LEDMeter>("LEDMeter1");
  meter2_ = child<LEDMeter>("LEDMeter2");
  timer_ = child<LEDMeter>("LEDtimer");
  cmbDim_ = child<QComboBox>("CmbDim");
  cmbTrack_ = child<QComboBox>("CmbTrack");
  image2_ = pic("Image2");
  picManual_ = child<QWidget>("PicManual");
  framBall_ = pic("FramBall");
  // The room's artwork covers its whole rectangle: nothing under it is
  // painted when the ball moves over it.
  image2_->setAttribute(Qt::WA_OpaquePaintEvent);
  // PicManual only marks the room for the manual track and draws nothing;
  // shown, it would take a paint event at every ball move.
  picManual_->hide();
  // Hidden before the window first shows, the ball's widget is never
  // created on the display: moving it then marks nothing of the window.
  framBall_->hide();
  frameLayer_ = new BallLayer(this);
  frameLayer_->setObjectName(QStringLiteral("FrameLayer"));
  // The room's full height: the ball can go nowhere the layer does not cover.
  frameLayer_->setGeometry(0, 0, width(), kLine0Twips / kTwipsPerPixel);
  frameLayer_->setBall(framBall_->svg(), framBall_->size(), {});
  frameLayer_->setBallPos(framBall_->pos());
  for (size_t i = 0; i < kKnobs.size(); ++i) {
    knobWidgets_[i] = child<Knob>(kKnobs[i].knob);
    knobLabels_[i] = child<QLabel>(kKnobs[i].label);
  }

  connect(imgMain_, &SkinPicture::moved, this, &FrmHeadSound::ResetHover);
  connect(imgMain_, &SkinPicture::pressed, this, [this](Qt::MouseButton) { bringToTop(); });
  help_ = new HelpLauncher(this);
  wireTopStrip();
  wireMain();
  wireSetting();
  wireRoom();

  knobs_ = std::make_unique<SoundKnobs>(knobWidgets_, knobLabels_, store_, this);
  movement_ = std::make_unique<MovementDriver>(*this, this);
  connect(cmbDim_, &QComboBox::activated, movement_.get(), &MovementDriver::chooseDimension);
  connect(cmbTrack_, &QComboBox::activated, movement_.get(), &MovementDriver::chooseTrack);
  connect(image2_, &SkinPicture::moved, movement_.get(), &MovementDriver::roomMouseMove);
  connect(image2_, &SkinPicture::released, movement_.get(), [this](Qt::MouseButton) { movement_->roomMouseUp(); });

  playList_ = std::make_unique<PlayList>(*listparts_);
  transport_ = new Transport(*this, store_, *playList_);
  wireTransport();
  wirePlayList();
  wireKeys();

  cdPanelTimer_.setObjectName(QStringLiteral("TimerUdateCDPlayer"));
  frame_.setSingleShot(true);
  frame_.setTimerType(Qt::PreciseTimer);
  connect(&frame_, &QTimer::timeout, this, &FrmHeadSound::drawFrame);
  // After the driver's own handlers: the tick has set everything by then.
  connect(&movement_->TimerTracks(), &QTimer::timeout, this, &FrmHeadSound::tickEnded);
  connect(&movement_->TimerManual(), &QTimer::timeout, this, &FrmHeadSound::tickEnded);
}

FrmHeadSound::~FrmHeadSound() {
  // Before the members it uses (the movement driver, the knobs, the list).
  delete transport_;
  transport_ = nullptr;
}

SkinPicture* FrmHeadSound::pic(const char* name) const { return child<SkinPicture>(name); }

void FrmHeadSound::wirePair(const char* idle, const char* hot, bool resetFirst, std::function<void()> action) {
  SkinPicture* i = pic(idle);
  connect(i, &SkinPicture::moved, this, [this, i, resetFirst] {
    if (resetFirst) ResetHover();
    i->hide();
  });
  connect(pic(hot), &SkinPicture::released, this, [action = std::move(action)](Qt::MouseButton) { action(); });
}

void FrmHeadSound::wireTopStrip() {
  auto* header = pic("ImgHeader");
  header->setCursor(Qt::SizeAllCursor);
  drag_ = new WindowDrag(*this, *header, *strip_, [this] { publishGeometry(); });
  connect(header, &SkinPicture::pressed, this, [this](Qt::MouseButton b) {
    if (b != Qt::LeftButton) return;
    bringToTop();
    drag_->start();
  });

  // Panel buttons: hide pictures (control array Image1) under the open ones.
  const char* openNames[] = {"ImgMclose", "ImgSclose", "ImgRclose"};
  const PanelAction hides[] = {PanelAction::HideMain, PanelAction::HideSetting, PanelAction::HideRoom};
  const PanelAction opens[] = {PanelAction::OpenMain, PanelAction::OpenSetting, PanelAction::OpenRoom};
  for (int i = 0; i < 3; ++i) {
    auto* hide = findChild<SkinPicture*>(QStringLiteral("Image1_%1").arg(i));
    hide->setProperty("Index", i);
    connect(hide, &SkinPicture::released, this, [this, a = hides[i]](Qt::MouseButton) { panelAction(a); });
    connect(pic(openNames[i]), &SkinPicture::released, this, [this, a = opens[i]](Qt::MouseButton) { panelAction(a); });
  }
  connect(pic("ImgRclose"), &SkinPicture::moved, this, &FrmHeadSound::ResetHover);

  // Help works the other way round: its highlight lies on top.
  connect(pic("ImgHelp"), &SkinPicture::moved, this, [this] {
    ResetHover();
    pic("ImgHelpMV")->show();
  });
  connect(pic("ImgHelpMV"), &SkinPicture::clicked, this, &FrmHeadSound::startHelp);

  wirePair("ImgCntrler", "ImgCntrlerMV", true, [this] { panelAction(PanelAction::PanelOnly); });
  wirePair("ImgMinimaizeSP", "ImgMinimaizeSPmv", true, [this] { showMinimized(); });
  wirePair("ImgCloseALL", "ImgCloseALLmv", false, [this] { closeProgram(); });
  connect(pic("ImgCloseALLmv"), &SkinPicture::pressed, this,
          [](Qt::MouseButton) { QApplication::setOverrideCursor(Qt::WaitCursor); });

  listparts_->viewport()->installEventFilter(this);
  connect(pic("ImgKelvane"), &SkinPicture::moved, this, &FrmHeadSound::ResetHover);
}

void FrmHeadSound::wireMain() {
  lblLogo_->installEventFilter(this);
  for (const char* n : {"ImgMSR", "ImgOPEN", "ImgCDplayerBack", "ImgCDplayerRR", "ImgCDplayerFF", "ImgCDplayerFW"})
    connect(pic(n), &SkinPicture::moved, this, &FrmHeadSound::ResetHover);
  pic("ImgPlayW")->setProperty("tag", QStringLiteral("STOP"));
  wirePair("ImgHideMain", "ImgHideMainMV", false, [this] { panelAction(PanelAction::HideMain); });
}

void FrmHeadSound::wireSetting() {
  cmbDim_->addItems({QStringLiteral("2 Dim"), QStringLiteral("3 Dim")});
  cmbTrack_->setMaxVisibleItems(8);
  auto* cmbEff = child<QComboBox>("CmbEff");
  cmbEff->addItems({QStringLiteral("3D_effect"), QStringLiteral("Echo"), QStringLiteral("Normal")});
  cmbEff->setCurrentIndex(2);

  wirePress("ImgReset", "ImgResetDn", [this] { knobs_->resetAll(); });
  wirePress("ImgSAVE", "ImgSaveMV", [this] { transport_->StoreItemSettings(); });

  for (size_t i = 0; i < kKnobs.size(); ++i) {
    knobLabels_[i]->installEventFilter(this);
    connect(pic(kKnobs[i].picture), &SkinPicture::pressed, this, [this, i](Qt::MouseButton b) {
      if (b == Qt::RightButton) knobs_->resetKnob(static_cast<SoundKnobs::Index>(i));
    });
  }

  for (const char* n : {"ImgWav", "ImgCD", "ImgMIC", "ImgAUX"}) {
    SkinPicture* b = pic(n);
    connect(b, &SkinPicture::moved, this, [this, b] {
      ResetHover();
      if (b->objectName() == QLatin1String("ImgWav")) b->setToolTip(QStringLiteral("Wave Files"));
    });
  }
  wirePair("ImgHideSet", "ImgHideSetMV", false, [this] { panelAction(PanelAction::HideSetting); });
}

void FrmHeadSound::wirePress(const char* idleName, const char* pressedName, std::function<void()> action) {
  // Hiding the pressed picture drops Qt's implicit mouse grab, so the twin
  // takes the grab and with it the release of this same click.
  SkinPicture* idle = pic(idleName);
  SkinPicture* pressed = pic(pressedName);
  connect(idle, &SkinPicture::pressed, this, [idle, pressed](Qt::MouseButton) {
    idle->hide();
    pressed->show();
    pressed->grabMouse();
  });
  for (auto* p : {idle, pressed})
    connect(p, &SkinPicture::released, this, [idle, pressed, action](Qt::MouseButton) {
      if (QWidget::mouseGrabber() == pressed) pressed->releaseMouse();
      if (idle->isVisible()) return;
      idle->show();
      action();
    });
}

void FrmHeadSound::wireSource(const char* button, const char* on, std::function<void()> down,
                              std::function<void()> up, std::function<void()> onAction, bool onOnPress) {
  SkinPicture* b = pic(button);
  SkinPicture* o = pic(on);
  auto armed = std::make_shared<bool>(false);
  connect(b, &SkinPicture::pressed, this, [this, o, armed, down = std::move(down)](Qt::MouseButton m) {
    if (m != Qt::LeftButton || transport_->busy()) return;
    down();
    *armed = true;
    o->grabMouse();
  });
  connect(o, &SkinPicture::released, this, [o, armed, up = std::move(up)](Qt::MouseButton) {
    if (!*armed) return;
    *armed = false;
    if (QWidget::mouseGrabber() == o) o->releaseMouse();
    up();
  });
  if (onOnPress) {
    connect(o, &SkinPicture::pressed, this, [this, armed, onAction](Qt::MouseButton m) {
      if (m == Qt::LeftButton && !*armed && !transport_->busy()) onAction();
    });
  } else {
    connect(o, &SkinPicture::clicked, this, [this, onAction] {
      if (!transport_->busy()) onAction();
    });
  }
}

void FrmHeadSound::wireTransport() {
  Transport* t = transport_;
  wireSource("ImgWav", "ImgWavOff", [t] { t->wavDown(); }, [t] { t->wavUp(); }, [t] { t->wavOnClick(); }, true);
  wireSource("ImgCD", "ImgCDoff", [t] { t->cdDown(); }, [t] { t->cdUp(); }, [t] { t->cdOnPress(); }, true);
  wireSource("ImgMIC", "ImgMicOff", [t] { t->micDown(); }, [t] { t->micUp(); }, [t] { t->micOnClick(); }, false);
  wireSource("ImgAUX", "ImgAuxOff", [t] { t->lineDown(); }, [t] { t->lineUp(); }, [t] { t->lineOnClick(); }, false);

  connect(pic("ImgPlayW"), &SkinPicture::moved, t, [t] {
    if (!t->busy()) t->playHover();
  });
  connect(pic("ImgPlayMv"), &SkinPicture::pressed, t, [t](Qt::MouseButton m) {
    if (m == Qt::LeftButton) t->Play();
  });
  connect(pic("ImgStopW"), &SkinPicture::moved, t, [t] {
    if (!t->busy()) t->stopHover();
  });
  connect(pic("ImgStopMv"), &SkinPicture::clicked, t, &Transport::Stop);
  connect(pic("ImgPouseW"), &SkinPicture::pressed, t, [t](Qt::MouseButton m) {
    if (m == Qt::LeftButton) t->Pause();
  });
  connect(pic("ImgPouseW"), &SkinPicture::moved, t, [t] {
    if (t->MicSourceOn || t->LineSourceOn) t->UpdateTransportPointers();
  });
  connect(pic("ImgPouseMv"), &SkinPicture::clicked, t, &Transport::Resume);
  connect(pic("ImgLoopW"), &SkinPicture::clicked, t, [t] { t->loopClick(true); });
  connect(pic("ImgLoopW"), &SkinPicture::moved, t, &Transport::UpdateTransportPointers);
  connect(pic("ImgLoopMv"), &SkinPicture::clicked, t, [t] { t->loopClick(false); });
  connect(pic("ImgBackTrk"), &SkinPicture::clicked, t, &Transport::Previous);
  connect(pic("ImgFW"), &SkinPicture::clicked, t, &Transport::Next);
  connect(pic("ImgFF"), &SkinPicture::clicked, t, &Transport::FastForwardClick);
  connect(pic("ImgRew"), &SkinPicture::clicked, t, &Transport::RewindClick);
  connect(&cdPanelTimer_, &QTimer::timeout, t, &Transport::tickCdPanel);
  connect(pic("ImgEjectW"), &SkinPicture::moved, this, [this] {
    pic("ImgEjectMv")->show();
    pic("ImgEjectW")->hide();
  });
  connect(pic("ImgEjectMv"), &SkinPicture::clicked, t, &Transport::Eject);
  connect(pic("ImgOPEN"), &SkinPicture::clicked, t, &Transport::Open);
  connect(pic("ImgPlayer"), &SkinPicture::moved, t, [t] {
    if (!t->busy()) t->playerHover();
  });
}

void FrmHeadSound::wirePlayList() {
  Transport* t = transport_;
  listparts_->installEventFilter(this);
  connect(listparts_, &QTreeWidget::itemClicked, t, [t] { t->listClicked(); });
  connect(listparts_, &QTreeWidget::itemDoubleClicked, t, [t] { t->listDoubleClicked(); });
  // The window leaves the topmost band while the file dialog is up.
  connect(pic("ImgExport"), &SkinPicture::clicked, t, [this, t] {
    setStaysOnTop(false);
    t->Export();
    setStaysOnTop(true);
  });
  connect(pic("ImgImport"), &SkinPicture::clicked, t, [this, t] {
    setStaysOnTop(false);
    t->Import();
    setStaysOnTop(true);
  });
  for (const char* n : {"ImgExport", "ImgImport", "ImgSAVE"}) pic(n)->setCursor(Qt::PointingHandCursor);
}

void FrmHeadSound::wireKeys() {
  Transport* t = transport_;
  auto key = [this](const QKeySequence& seq, std::function<void()> action, std::initializer_list<const char*> pictures) {
    auto* shortcut = new QShortcut(seq, this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, std::move(action));
    // The tool tips name the key.
    const QString name = seq.toString(QKeySequence::NativeText);
    for (const char* p : pictures) {
      QWidget* w = findChild<QWidget*>(QString::fromLatin1(p));
      w->setToolTip(w->toolTip() + QStringLiteral(" (") + name + QLatin1Char(')'));
    }
  };
  key(Qt::Key_Space, [t] {
    if (t->playTag() == "PLAY") {
      if (t->RunPaused) t->Resume();
      else t->Pause();
      return;
    }
    if (t->busy()) return;
    t->playHover();
    t->Play();
  }, {"ImgPlayW", "ImgPlayMv", "ImgPouseW", "ImgPouseMv"});
  key(QKeySequence(Qt::CTRL | Qt::Key_O), [t] { t->Open(); }, {"ImgOPEN"});
  key(QKeySequence(Qt::CTRL | Qt::Key_Left), [t] { t->Previous(); }, {"ImgBackTrk"});
  key(QKeySequence(Qt::CTRL | Qt::Key_Right), [t] { t->Next(); }, {"ImgFW"});
  key(QKeySequence(Qt::CTRL | Qt::Key_Period), [t] {
    // As the Stop picture: only with something to stop.
    if (!t->SourceFilePath.empty() || t->CdSourceOn) t->Stop();
  }, {"ImgStopW", "ImgStopMv"});
  key(QKeySequence(Qt::CTRL | Qt::Key_L), [t] { t->loopClick(!t->LoopOn); }, {"ImgLoopW", "ImgLoopMv"});
  key(Qt::Key_F1, [this] { startHelp(); }, {"ImgHelp", "ImgHelpMV"});
  key(QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { closeProgram(); }, {"ImgCloseALL", "ImgCloseALLmv"});
}

std::array<int, PartRow::Count> FrmHeadSound::itemControlValues() const {
  auto pos = [this](SoundKnobs::Index i) { return knobs_->knob(i)->position(); };
  return {cmbDim_->currentIndex(),        child<QComboBox>("CmbEff")->currentIndex(),
          cmbTrack_->currentIndex(),      pos(SoundKnobs::Speed),
          pos(SoundKnobs::Pitch),         pos(SoundKnobs::Rad),
          pos(SoundKnobs::Hor),           pos(SoundKnobs::Ver),
          pos(SoundKnobs::SoundSpeed)};
}

void FrmHeadSound::applyItemSettings(const PartRow& row) {
  const PartRow start = PartRow::newItem({});
  // A slot as a whole number within [lo, hi]; rounding halves to even.
  auto value = [&](PartRow::Slot s, int lo, int hi) {
    double v = row.slotValues[s].value_or(0.0);
    if (!std::isfinite(v)) v = start.value(s);
    return static_cast<int>(std::nearbyint(std::clamp(v, double(lo), double(hi))));
  };
  movement_->chooseDimension(value(PartRow::DimIndex, 0, cmbDim_->count() - 1));
  auto* cmbEff = child<QComboBox>("CmbEff");
  cmbEff->setCurrentIndex(value(PartRow::EffectIndex, 0, cmbEff->count() - 1));
  movement_->chooseTrack(value(PartRow::TrackIndex, 0, std::max(0, cmbTrack_->count() - 1)));

  const std::pair<SoundKnobs::Index, PartRow::Slot> order[] = {
      {SoundKnobs::Speed, PartRow::BallSpeed},          {SoundKnobs::Pitch, PartRow::SoundPitch},
      {SoundKnobs::Rad, PartRow::BallRadius},           {SoundKnobs::Hor, PartRow::BallHorizontal},
      {SoundKnobs::Ver, PartRow::BallVertical},         {SoundKnobs::SoundSpeed, PartRow::SoundSpeed}};
  for (const auto& [k, slot] : order) {
    Knob* knob = knobs_->knob(k);
    knob->setPosition(value(slot, knob->minimum(), knob->maximum()));
    knobs_->changed(k);
  }
}

bool FrmHeadSound::filePlaybackActive() const { return transport_->FilePlaybackActive; }
bool FrmHeadSound::cdSourceOn() const { return transport_->CdSourceOn; }

void FrmHeadSound::wireRoom() {
  framBall_->setProperty("tag", QStringLiteral("NOT_MOVE"));
  wirePair("ImgHideRoom", "ImgHideRoomMV", false, [this] { panelAction(PanelAction::HideRoom); });
}

void FrmHeadSound::load() {
  for (const char* n : kLoadShown) pic(n)->show();
  clearMeters();
  ShapeWindow();
  takeMeterBackdrops();

  const BallCenter c = MovementDriver::ballCenterFor(roomGeometry(), ballWidthPixels(), ballHeightPixels());
  movement_->setBallCenter(c);
  placeBallNow(QPoint(c.x, c.y));
  setBallShown(true);

  using namespace proto;
  store_.write(kAppKelvane, kSecPhonoplex, kCheackPause, kFalse);
  store_.write(kAppKelvane, kSecPhonoplex, kPlay, kOff);
  store_.write(kAppKelvane, kSecPhonoplex, kMode, kOff);
  store_.write(kAppKelvane, kSecPhonoplex, kQP, "1");
  store_.write(kAppKelvane, kSecPhonoplex, kQT, "1");

  timer_->setBounds(0, 100);
  movement_->chooseDimension(0);
  pic("ImgPlayW")->setProperty("tag", QStringLiteral("STOP"));
  knobs_->setUp();
  knobLabels_[SoundKnobs::SoundSpeed]->setText(QStringLiteral("0"));
  knobLabels_[SoundKnobs::Pitch]->setText(QStringLiteral("0"));

  if (const QScreen* s = screen()) move(startPosition(s->availableGeometry(), size()));
  QCoreApplication::processEvents();
}

void FrmHeadSound::takeMeterBackdrops() {
  // The window as drawn without each meter, under its rectangle: the
  // meters then paint alone when their levels change.
  for (LEDMeter* m : {meter1_, meter2_, timer_}) {
    m->setBackdrop({});
    m->hide();
    const QPixmap under = grab(m->geometry());
    m->show();
    m->setBackdrop(under);
  }
}

double FrmHeadSound::SoundSpeedFactor() const { return knobs_->soundSpeedFactor(); }

void FrmHeadSound::clearMeters() {
  pendingMeters_ = {};
  meter2_->reset();
  meter1_->reset();
  timer_->reset();
  timer_->setToolTip(QStringLiteral("0%"));
}

void FrmHeadSound::ShapeWindow() {
  qint32 trans = 0;
  setMask(RegionFromBitmap(picForm_->pixmap().toImage(), trans));
  trans = 0;
  framBall_->setMask(RegionFromBitmap(picBall_->pixmap().toImage(), trans));
  frameLayer_->setBall(framBall_->svg(), framBall_->size(), framBall_->mask());
  frameLayer_->update(frameLayer_->ballRect());
}

// --- Panels -------------------------------------------------------------------

int FrmHeadSound::heightTwips() const { return height() * kTwipsPerPixel; }

void FrmHeadSound::setHeightTwips(int twips) { setFixedSize(width(), twips / kTwipsPerPixel); }

void FrmHeadSound::setOpenPictures(bool main, bool setting, bool room) {
  pic("ImgMclose")->setVisible(main);
  pic("ImgSclose")->setVisible(setting);
  pic("ImgRclose")->setVisible(room);
}

void FrmHeadSound::panelAction(PanelAction action) {
  auto lineBottom = [this](int i) {
    return (lines_[static_cast<size_t>(i)]->geometry().bottom() + 1) * kTwipsPerPixel;
  };
  switch (action) {
    case PanelAction::HideMain:
    case PanelAction::PanelOnly:
      setHeightTwips(lineBottom(3));
      setOpenPictures(true, true, true);
      break;
    case PanelAction::HideSetting:
      setHeightTwips(lineBottom(2));
      pic("ImgSclose")->show();
      pic("ImgRclose")->show();
      break;
    case PanelAction::HideRoom:
      setHeightTwips(lineBottom(1));
      pic("ImgRclose")->show();
      break;
    case PanelAction::OpenMain:
      setHeightTwips(lineBottom(2));
      pic("ImgMclose")->hide();
      break;
    case PanelAction::OpenSetting:
      setHeightTwips(lineBottom(1));
      pic("ImgMclose")->hide();
      pic("ImgSclose")->hide();
      break;
    case PanelAction::OpenRoom:
      setHeightTwips(lineBottom(0));
      setOpenPictures(false, false, false);
      break;
  }
  strip_->setHidden(ScopeStrip::MainHidden, heightTwips() <= lineBottom(3));
}

// --- Hover --------------------------------------------------------------------

void FrmHeadSound::ResetHover() {
  for (const char* n : {"ImgEjectW", "ImgStopW"}) pic(n)->show();
  for (const char* n : {"ImgEjectMv", "ImgStopMv"}) pic(n)->hide();
  const bool playing = transport_->FilePlaybackActive || transport_->CdPlaying;
  pic("ImgPlayMv")->setVisible(playing);
  pic("ImgPlayW")->setVisible(!playing);
  for (const char* n : {"ImgHideRoom", "ImgHideSet", "ImgHideMain", "ImgCloseALL", "ImgMinimaizeSP", "ImgCntrler"})
    pic(n)->show();
  pic("ImgHelpMV")->hide();
}

bool FrmHeadSound::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  if (watched == listparts_ && type == QEvent::KeyPress) {
    if (transport_->listKey(static_cast<QKeyEvent*>(event))) return true;
  } else if ((watched == listparts_ || watched == listparts_->viewport()) &&
             (type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop)) {
    auto* drop = static_cast<QDropEvent*>(event);
    // Files from a file manager; the list's own item drags are not used.
    if (!drop->mimeData()->hasUrls() || !listparts_->acceptDrops()) {
      event->ignore();
      return true;
    }
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    if (type == QEvent::Drop) transport_->dropFiles(drop->mimeData()->urls());
    return true;
  }
  if (type == QEvent::MouseMove) {
    if (watched == listparts_->viewport() || watched == lblLogo_) ResetHover();
  } else if (type == QEvent::MouseButtonPress) {
    auto* me = static_cast<QMouseEvent*>(event);
    for (size_t i = 0; i < knobLabels_.size(); ++i)
      if (watched == knobLabels_[i] && me->button() == Qt::RightButton) {
        knobs_->resetKnob(static_cast<SoundKnobs::Index>(i));
        return true;
      }
  }
  return QWidget::eventFilter(watched, event);
}

// --- Top band, activation -------------------------------------------------------

void FrmHeadSound::setStaysOnTop(bool on) {
  if (QWindow* w = windowHandle()) {
    // On the native window, so the widget is not hidden and re-shown.
    if (w->flags().testFlag(Qt::WindowStaysOnTopHint) != on) w->setFlag(Qt::WindowStaysOnTopHint, on);
  } else {
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
  }
}

void FrmHeadSound::bringToTop() {
  if (help_->helpWindowOpen()) return;
  setStaysOnTop(true);
  raise();
}

void FrmHeadSound::publishGeometry() {
  using namespace proto;
  const QPoint p = pos();
  store_.writeFloat(kAppZorerOrod, kSecMainLeftDown, kLeft,
                    static_cast<float>((p.x() + picture1_->x()) * kTwipsPerPixel));
  store_.writeFloat(kAppZorerOrod, kSecMainTopDown, kTop,
                    static_cast<float>((p.y() + picture1_->y()) * kTwipsPerPixel));
  store_.writeFloat(kAppZorerOrod, kSecMainTopDown, kWidth,
                    static_cast<float>((width() + picture1_->width()) * kTwipsPerPixel));
}

void FrmHeadSound::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
    publishGeometry();
    setStaysOnTop(true);
    raise();
  } else if (event->type() == QEvent::WindowStateChange) {
    const bool minimised = windowState().testFlag(Qt::WindowMinimized);
    // No leave arrives for a window that is minimised under the pointer.
    if (minimised) ResetHover();
    strip_->setHidden(ScopeStrip::Minimised, minimised);
  }
  QWidget::changeEvent(event);
}

void FrmHeadSound::leaveEvent(QEvent* event) {
  // A fast pointer can leave without a move over a neutral area.
  ResetHover();
  QWidget::leaveEvent(event);
}

// --- Help and close ----------------------------------------------------------------

void FrmHeadSound::startHelp() {
  setStaysOnTop(false);
  help_->start();
}

void FrmHeadSound::closeEvent(QCloseEvent* event) {
  closeProgram();
  event->accept();
}

void FrmHeadSound::closeProgram() {
  if (closing_) return;
  closing_ = true;
  transport_->stopForClose();
  for (auto name : {proto::kFileRight, proto::kFileLeft}) {
    const QString f = QString::fromStdString(proto::appPath(name));
    if (QFile::exists(f)) QFile::remove(f);
  }
  lblLogo_->move(90 / kTwipsPerPixel, lblLogo_->y());
  lblLogo_->setText(QStringLiteral("          *  Bye  *"));
  movement_->ResetMovement();
  transport_->stopForClose();
  while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  hide();
  QCoreApplication::processEvents();
  emit closed();
}

}  // namespace orbi
