#include "orbisonic/window/frm_head_sound.h"

#include <signal.h>

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>
#include <QTreeWidget>
#include <QWindow>
#include <cmath>
#include <cstdlib>

#ifdef ORBI_HAVE_XCB
#include <xcb/xcb.h>
#endif

#include "common/store/protocol.h"
#include "common/report.h"
#include "orbisonic/controls/knob.h"
#include "orbisonic/controls/ledmeter.h"
#include "orbisonic/movement/movement.h"
#include "orbisonic/controls/sound_knobs.h"
#include "orbisonic/window/region.h"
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

QString svgPath(const QString& name) { return QStringLiteral(":/svg/") + name + QStringLiteral(".svg"); }
QString button(const QString& name) { return svgPath(QStringLiteral("buttons/") + name); }

constexpr int kRoomLeft = 40;
constexpr int kRoomTop = 320;
constexpr int kRoomWidthTwips = 6350;  // 423.33 pixels
constexpr int kRoomHeight = 363;
constexpr int kBallWidth = 30;
constexpr int kBallHeight = 33;

// Captions, names and reset pictures of the six knobs in SoundKnobs order.
struct KnobNames {
  const char* knob;
  const char* label;
  const char* picture;
  const char* caption;
};
constexpr std::array<KnobNames, 6> kKnobs = {{
    {"SlidSpeed", "LSpeed", "ImgLSP", "SPEED BALL"},
    {"SlidRad", "LRad", "ImgLRD", "RAD BALL"},
    {"SlidHor", "Lhor", "ImgLHO", "HOR BALL"},
    {"SlidVer", "Lver", "ImgLVE", "VER BALL"},
    {"SlidPitch", "LPitch", "ImgPitch", "SOUND PITCH"},
    {"SlidSoundSpeed", "LSoundS", "ImgSoundS", "SOUND SPEED"},
}};

const char* kComboStyle =
    "QComboBox { background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 #141517, stop:1 #0b0c0d);"
    " color: #ffb45a; border: 1px solid #47494f; border-radius: 3px; padding: 1px 4px;"
    " font: bold 9px 'DejaVu Sans'; }"
    "QComboBox:disabled { color: #6b6e75; }"
    "QComboBox::drop-down { border: 0; width: 12px; }"
    "QComboBox::down-arrow { image: url(:/svg/arrow.svg); width: 8px; height: 6px; }"
    "QComboBox QAbstractItemView { background: #101113; color: #dfe2e8; selection-background-color: #3a2a14;"
    " selection-color: #ffb45a; border: 1px solid #47494f; font: 9px 'DejaVu Sans'; }";

const char* kListStyle =
    "QTreeWidget { background: transparent; color: white; border: 0; font: 9px 'DejaVu Sans'; }"
    "QHeaderView::section { background: #1a1c1f; color: #8a8e97; border: 0; border-right: 1px solid #2c2e33;"
    " font: bold 7px 'DejaVu Sans'; padding: 1px 4px; }"
    "QScrollBar:vertical { background: #0b0c0d; width: 7px; }"
    "QScrollBar::handle:vertical { background: #3a3c41; border-radius: 3px; min-height: 12px; }"
    "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }";

}  // namespace

void FrmHeadSound::setDigitFontFamily(const QString& family) { digitFamily() = family; }

FrmHeadSound::FrmHeadSound(SharedSettings& store, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), store_(store) {
  initSkinResources();
  setObjectName(QStringLiteral("frmHeadSound"));
  setWindowTitle(QStringLiteral("Orbisonic Demo"));
  setAttribute(Qt::WA_DeleteOnClose, false);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);
  setAutoFillBackground(true);
  setFixedSize(kWidthTwips / kTwipsPerPixel, kDesignHeightTwips / kTwipsPerPixel);

  // The shape bitmaps live outside the visible area and keep their pixels.
  picForm_ = new QLabel(this);
  picForm_->setObjectName(QStringLiteral("PicForm"));
  picForm_->setGeometry(-2000, 0, 510, 707);
  picForm_->setPixmap(QPixmap::fromImage(shapeBitmap(svgPath("skin"), {510, 707})));
  picForm_->hide();
  picBall_ = new QLabel(this);
  picBall_->setObjectName(QStringLiteral("PicBall"));
  picBall_->setGeometry(-2000, 0, kBallWidth, kBallHeight);
  picBall_->setPixmap(QPixmap::fromImage(shapeBitmap(svgPath("ball"), {kBallWidth, kBallHeight})));
  picBall_->hide();

  imgMain_ = picture(this, "ImgMAIN", svgPath("skin"), QRect(0, 0, 510, 707));
  connect(imgMain_, &SkinPicture::moved, this, &FrmHeadSound::ResetHover);
  connect(imgMain_, &SkinPicture::pressed, this, [this](Qt::MouseButton) { bringToTop(); });

  const std::array<int, 4> lineBottoms = {kLine0Twips, kLine1Twips, kLine2Twips, kLine3Twips};
  for (int i = 0; i < 4; ++i) {
    auto* line = new QWidget(this);
    line->setObjectName(QStringLiteral("Line%1").arg(i));
    line->setGeometry(0, lineBottoms[static_cast<size_t>(i)] / kTwipsPerPixel - 1, 510, 1);
    line->hide();
    lines_[static_cast<size_t>(i)] = line;
  }

  buildTopStrip();
  buildMain();
  buildSetting();
  buildRoom();

  knobs_ = std::make_unique<SoundKnobs>(knobWidgets_, knobLabels_, store_, this);
  movement_ = std::make_unique<MovementDriver>(*this, this);
  connect(cmbDim_, &QComboBox::activated, movement_.get(), &MovementDriver::chooseDimension);
  connect(cmbTrack_, &QComboBox::activated, movement_.get(), &MovementDriver::chooseTrack);
  connect(image2_, &SkinPicture::moved, movement_.get(), &MovementDriver::roomMouseMove);
  connect(image2_, &SkinPicture::released, movement_.get(), [this](Qt::MouseButton) { movement_->roomMouseUp(); });

  cdPanelTimer_.setObjectName(QStringLiteral("TimerUdateCDPlayer"));
  dragSettle_.setInterval(50);
  connect(&dragSettle_, &QTimer::timeout, this, [this] {
    // The system ends its move when the button is up; moves stop arriving.
    // Some window managers keep the release to themselves, so a long pause
    // ends the drag as well.
    const qint64 quiet = sinceLastMove_.isValid() ? sinceLastMove_.elapsed() : dragStarted_.elapsed();
    if (quiet < 300) return;
    if ((QGuiApplication::mouseButtons() & Qt::LeftButton) && quiet < 1500) return;
    finishDrag();
  });
}

FrmHeadSound::~FrmHeadSound() = default;

SkinPicture* FrmHeadSound::picture(QWidget* parent, const char* name, const QString& svg, const QRect& r,
                                   const QString& tip) {
  return new SkinPicture(parent, QString::fromLatin1(name), svg, r, tip);
}

SkinPicture* FrmHeadSound::pair(const char* idle, const char* hot, const QString& svg, const QRect& r,
                                const QString& tip) {
  auto* h = picture(this, hot, button(svg + QStringLiteral("_hi")), r, tip);
  auto* i = picture(this, idle, button(svg), r, tip);
  h->setCoveredBy(i);
  return i;
}

SkinPicture* FrmHeadSound::pic(const char* name) const {
  return findChild<SkinPicture*>(QString::fromLatin1(name));
}

QLabel* FrmHeadSound::digitLabel(QWidget* parent, const char* name, const QRect& r, int pixelSize,
                                 Qt::Alignment align) {
  QFont f = digitFamily().isEmpty() ? QFont(QStringLiteral("DejaVu Sans Mono")) : QFont(digitFamily());
  f.setPixelSize(pixelSize);
  // Unlit segments behind the readout, as on a real display.
  if (!digitFamily().isEmpty()) {
    auto* ghost = new QLabel(parent);
    ghost->setGeometry(r);
    ghost->setFont(f);
    ghost->setAlignment(align | Qt::AlignVCenter);
    ghost->setText(QString(align & Qt::AlignRight ? 4 : 24, QLatin1Char('8')));
    ghost->setStyleSheet(QStringLiteral("color: rgba(61, 245, 106, 22); background: transparent;"));
    ghost->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  auto* l = new QLabel(parent);
  l->setObjectName(QString::fromLatin1(name));
  l->setGeometry(r);
  l->setFont(f);
  l->setAlignment(align | Qt::AlignVCenter);
  l->setStyleSheet(QStringLiteral("color: #3df56a; background: transparent;"));
  l->setMouseTracking(true);
  return l;
}

void FrmHeadSound::buildTopStrip() {
  auto* header = picture(this, "ImgHeader", {}, QRect(0, 0, 300, 31));
  header->setCursor(Qt::SizeAllCursor);
  connect(header, &SkinPicture::pressed, this, [this](Qt::MouseButton b) {
    if (b != Qt::LeftButton) return;
    bringToTop();
    dragWindow();
  });
  header->installEventFilter(this);  // the fallback drag follows its moves

  // Panel buttons: hide pictures (control array Image1) under the open ones.
  const char* hideTips[] = {"Hide Main", "Hide Setting", "Hide Room"};
  const char* openNames[] = {"ImgMclose", "ImgSclose", "ImgRclose"};
  const char* openTips[] = {"Open Main", "Open Seting", "Open Room"};
  const char* art[] = {"panel_main", "panel_set", "panel_room"};
  const PanelAction hides[] = {PanelAction::HideMain, PanelAction::HideSetting, PanelAction::HideRoom};
  const PanelAction opens[] = {PanelAction::OpenMain, PanelAction::OpenSetting, PanelAction::OpenRoom};
  for (int i = 0; i < 3; ++i) {
    const QRect r(306 + 24 * i, 7, 22, 18);
    auto* hide = new SkinPicture(this, QStringLiteral("Image1_%1").arg(i), button(QString::fromLatin1(art[i])), r,
                                 QString::fromLatin1(hideTips[i]));
    hide->setProperty("Index", i);
    connect(hide, &SkinPicture::released, this, [this, a = hides[i]](Qt::MouseButton) { panelAction(a); });
    auto* open = picture(this, openNames[i], button(QString::fromLatin1(art[i]) + QStringLiteral("_open")), r,
                         QString::fromLatin1(openTips[i]));
    open->hide();
    connect(open, &SkinPicture::released, this, [this, a = opens[i]](Qt::MouseButton) { panelAction(a); });
  }
  connect(pic("ImgRclose"), &SkinPicture::moved, this, &FrmHeadSound::ResetHover);

  // Window buttons. Help works the other way round: its highlight lies on top.
  auto* help = picture(this, "ImgHelp", button("help"), QRect(390, 6, 24, 20), QStringLiteral("Help"));
  auto* helpMv = picture(this, "ImgHelpMV", button("help_hi"), QRect(390, 6, 24, 20), QStringLiteral("Help"));
  helpMv->hide();
  connect(help, &SkinPicture::moved, this, [this, helpMv] {
    ResetHover();
    helpMv->show();
  });
  connect(helpMv, &SkinPicture::clicked, this, &FrmHeadSound::startHelp);

  auto* cntrler = pair("ImgCntrler", "ImgCntrlerMV", "panelonly", QRect(416, 6, 24, 20), "Show Panel Only");
  connect(cntrler, &SkinPicture::moved, this, [this, cntrler] {
    ResetHover();
    cntrler->hide();
  });
  connect(pic("ImgCntrlerMV"), &SkinPicture::released, this,
          [this](Qt::MouseButton) { panelAction(PanelAction::PanelOnly); });

  auto* minimise = pair("ImgMinimaizeSP", "ImgMinimaizeSPmv", "minimise", QRect(442, 6, 24, 20), "Minimaize ALL");
  connect(minimise, &SkinPicture::moved, this, [this, minimise] {
    ResetHover();
    minimise->hide();
  });
  connect(pic("ImgMinimaizeSPmv"), &SkinPicture::released, this, [this](Qt::MouseButton) { showMinimized(); });

  auto* closeAll = pair("ImgCloseALL", "ImgCloseALLmv", "close", QRect(470, 6, 24, 20), "CLOSE");
  connect(closeAll, &SkinPicture::moved, closeAll, &QWidget::hide);
  connect(pic("ImgCloseALLmv"), &SkinPicture::pressed, this,
          [](Qt::MouseButton) { QApplication::setOverrideCursor(Qt::WaitCursor); });
  connect(pic("ImgCloseALLmv"), &SkinPicture::released, this, [this](Qt::MouseButton) { closeProgram(); });

  listparts_ = new QTreeWidget(this);
  listparts_->setObjectName(QStringLiteral("Listparts"));
  listparts_->setGeometry(14, 35, 330, 72);
  listparts_->setColumnCount(2);
  listparts_->setHeaderLabels({QStringLiteral("File Name"), QStringLiteral("Time")});
  listparts_->setRootIsDecorated(false);
  listparts_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  listparts_->header()->setStretchLastSection(false);
  listparts_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  listparts_->header()->resizeSection(1, 54);
  listparts_->setStyleSheet(QString::fromLatin1(kListStyle));
  listparts_->setMouseTracking(true);
  listparts_->viewport()->setMouseTracking(true);
  listparts_->viewport()->installEventFilter(this);

  picture(this, "ImgImport", button("import"), QRect(353, 40, 24, 20), QStringLiteral("Import Play List"));
  picture(this, "ImgExport", button("export"), QRect(353, 82, 24, 20), QStringLiteral("Export Play List"));

  frmKelvane_ = new QFrame(this);
  frmKelvane_->setObjectName(QStringLiteral("FrmKelvane"));
  frmKelvane_->setGeometry(385, 34, 112, 74);
  auto* logo = picture(frmKelvane_, "ImgKelvane", svgPath("logo"), QRect(0, 1, 112, 72));
  connect(logo, &SkinPicture::moved, this, &FrmHeadSound::ResetHover);
}

void FrmHeadSound::buildMain() {
  auto* display = new QWidget(this);
  display->setObjectName(QStringLiteral("LedDisplay"));
  display->setGeometry(13, 117, 293, 22);
  lblLogo_ = digitLabel(display, "lblLogo", QRect(6, 1, 287, 20), 14, Qt::AlignLeft);
  lblLogo_->installEventFilter(this);

  picture1_ = new QWidget(this);
  picture1_->setObjectName(QStringLiteral("Picture1"));
  picture1_->setGeometry(13, 142, 291, 56);
  picture1_->setAttribute(Qt::WA_TransparentForMouseEvents);
  picture(this, "ImgLogoKelvane", svgPath("mark"), QRect(280, 180, 22, 16));

  auto* msr = picture(this, "ImgMSR", {}, QRect(312, 115, 176, 37));
  connect(msr, &SkinPicture::moved, this, &FrmHeadSound::ResetHover);
  meter2_ = new LEDMeter(this, 2, Qt::Horizontal, 32);
  meter2_->setObjectName(QStringLiteral("LEDMeter2"));
  meter2_->setGeometry(326, 117, 160, 16);
  meter1_ = new LEDMeter(this, 1, Qt::Horizontal, 32);
  meter1_->setObjectName(QStringLiteral("LEDMeter1"));
  meter1_->setGeometry(326, 134, 160, 9);
  timer_ = new LEDMeter(this, 1, Qt::Horizontal, 40);
  timer_->setObjectName(QStringLiteral("LEDtimer"));
  timer_->setGeometry(326, 145, 160, 7);
  for (auto* m : {meter1_, meter2_, timer_}) m->setAttribute(Qt::WA_TransparentForMouseEvents);

  picture(this, "ImgPlayer", {}, QRect(312, 153, 176, 48));
  // Transport: single pictures and pairs with the active form hidden.
  struct T {
    const char* idle;
    const char* hot;
    const char* art;
    int x, y;
    const char* tip;
  };
  const T transport[] = {
      {"ImgBackTrk", nullptr, "prev", 314, 156, "Previous"}, {"ImgRew", nullptr, "rew", 339, 156, "Rewind"},
      {"ImgPlayW", "ImgPlayMv", "play", 364, 156, "Play"},   {"ImgPouseW", "ImgPouseMv", "pause", 389, 156, "Pause"},
      {"ImgStopW", "ImgStopMv", "stop", 414, 156, "Stop"},   {"ImgFF", nullptr, "ff", 439, 156, "Fast Forward"},
      {"ImgFW", nullptr, "next", 464, 156, "Next"},          {"ImgLoopW", "ImgLoopMv", "loop", 314, 179, "Loop"},
      {"ImgEjectW", "ImgEjectMv", "eject", 339, 179, "Open Files"},
      {"ImgOPEN", nullptr, "open", 364, 179, "Open Wave Files"},
  };
  for (const auto& t : transport) {
    const QRect r(t.x, t.y, 24, 20);
    if (t.hot) picture(this, t.hot, button(QString::fromLatin1(t.art) + QStringLiteral("_hi")), r,
                       QString::fromLatin1(t.tip))->hide();
    picture(this, t.idle, button(QString::fromLatin1(t.art)), r, QString::fromLatin1(t.tip));
  }
  pic("ImgPlayW")->setProperty("tag", QStringLiteral("STOP"));
  const T cd[] = {{"ImgCDplayerBack", nullptr, "cd_prev", 404, 182, "Previous Track"},
                  {"ImgCDplayerRR", nullptr, "cd_rew", 425, 182, "Rewind"},
                  {"ImgCDplayerFF", nullptr, "cd_ff", 446, 182, "Fast Forward"},
                  {"ImgCDplayerFW", nullptr, "cd_next", 467, 182, "Next Track"}};
  for (const auto& t : cd) {
    auto* p = picture(this, t.idle, button(QString::fromLatin1(t.art)), QRect(t.x, t.y, 20, 16),
                      QString::fromLatin1(t.tip));
    connect(p, &SkinPicture::moved, this, &FrmHeadSound::ResetHover);
  }
  connect(pic("ImgOPEN"), &SkinPicture::moved, this, &FrmHeadSound::ResetHover);
  // The eight transport pictures start hidden; the load shows them.
  for (const char* n : {"ImgCDplayerBack", "ImgCDplayerFF", "ImgCDplayerFW", "ImgCDplayerRR", "ImgBackTrk", "ImgFW",
                        "ImgRew", "ImgFF"})
    pic(n)->hide();

  auto* hideMain = pair("ImgHideMain", "ImgHideMainMV", "hide_main", QRect(493, 118, 12, 16), "Close Main");
  connect(hideMain, &SkinPicture::moved, hideMain, &QWidget::hide);
  connect(pic("ImgHideMainMV"), &SkinPicture::released, this,
          [this](Qt::MouseButton) { panelAction(PanelAction::HideMain); });
}

void FrmHeadSound::buildSetting() {
  cmbDim_ = new QComboBox(this);
  cmbDim_->setObjectName(QStringLiteral("CmbDim"));
  cmbDim_->setGeometry(14, 212, 88, 18);
  cmbDim_->addItems({QStringLiteral("2 Dim"), QStringLiteral("3 Dim")});
  cmbTrack_ = new QComboBox(this);
  cmbTrack_->setObjectName(QStringLiteral("CmbTrack"));
  cmbTrack_->setGeometry(14, 239, 88, 18);
  cmbTrack_->setMaxVisibleItems(8);
  auto* cmbEff = new QComboBox(this);
  cmbEff->setObjectName(QStringLiteral("CmbEff"));
  cmbEff->addItems({QStringLiteral("3D_effect"), QStringLiteral("Echo"), QStringLiteral("Normal")});
  cmbEff->setCurrentIndex(2);
  cmbEff->hide();
  for (auto* c : {cmbDim_, cmbTrack_}) c->setStyleSheet(QString::fromLatin1(kComboStyle));

  auto* reset = pair("ImgReset", "ImgResetDn", "reset", QRect(14, 264, 40, 20), "Reset Setting");
  pic("ImgResetDn")->setToolTip({});
  connect(reset, &SkinPicture::pressed, reset, [reset](Qt::MouseButton) { reset->hide(); });
  // The release reaches whichever picture holds the mouse after the swap.
  for (auto* p : {reset, pic("ImgResetDn")})
    connect(p, &SkinPicture::released, this, [this, reset](Qt::MouseButton) {
      if (reset->isVisible()) return;
      reset->show();
      knobs_->resetAll();
    });
  pair("ImgSAVE", "ImgSaveMV", "save", QRect(60, 264, 40, 20), "Save Setting");
  pic("ImgSaveMV")->setToolTip({});

  QFont captionFont(QStringLiteral("DejaVu Sans Condensed"));
  captionFont.setPixelSize(7);
  captionFont.setBold(true);
  captionFont.setStretch(QFont::SemiCondensed);
  for (size_t i = 0; i < kKnobs.size(); ++i) {
    const int cx = 134 + 56 * static_cast<int>(i);
    auto* caption = new QLabel(QString::fromLatin1(kKnobs[i].caption), this);
    caption->setObjectName(QStringLiteral("Caption") + QString::fromLatin1(kKnobs[i].knob));
    caption->setGeometry(cx - 28, 206, 56, 9);
    caption->setAlignment(Qt::AlignCenter);
    caption->setFont(captionFont);
    caption->setStyleSheet(QStringLiteral("color: #a9a5a8; background: transparent;"));
    caption->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto* under = picture(this, kKnobs[i].picture, {}, QRect(cx - 28, 215, 56, 48));
    auto* knob = new Knob(under);
    knob->setObjectName(QString::fromLatin1(kKnobs[i].knob));
    knob->setGeometry(5, 0, 46, 46);
    knob->setToolTip(QString::fromLatin1(kKnobs[i].caption));
    knobWidgets_[i] = knob;
    auto* value = digitLabel(this, kKnobs[i].label, QRect(cx - 22, 267, 44, 15), 11, Qt::AlignRight);
    knobLabels_[i] = value;
    value->installEventFilter(this);
    connect(under, &SkinPicture::pressed, this, [this, i](Qt::MouseButton b) {
      if (b == Qt::RightButton) knobs_->resetKnob(static_cast<SoundKnobs::Index>(i));
    });
  }

  const struct {
    const char* button;
    const char* on;
    const char* art;
    const char* tip;
  } sources[] = {{"ImgWav", "ImgWavOff", "src_wav", "Wave Files"},
                 {"ImgCD", "ImgCDoff", "src_cd", "CD Player"},
                 {"ImgMIC", "ImgMicOff", "src_mic", "Microphone"},
                 {"ImgAUX", "ImgAuxOff", "src_aux", "Line In"}};
  int y = 208;
  for (const auto& s : sources) {
    auto* b = pair(s.button, s.on, QString::fromLatin1(s.art), QRect(447, y, 40, 18), QString::fromLatin1(s.tip));
    y += 20;
    if (QLatin1String(s.button) == QLatin1String("ImgCD")) continue;
    connect(b, &SkinPicture::moved, this, [this, b] {
      ResetHover();
      if (b->objectName() == QLatin1String("ImgWav")) b->setToolTip(QStringLiteral("Wave Files"));
    });
  }

  auto* hideSet = pair("ImgHideSet", "ImgHideSetMV", "hide_set", QRect(493, 208, 12, 16), "Close Setting");
  connect(hideSet, &SkinPicture::moved, hideSet, &QWidget::hide);
  connect(pic("ImgHideSetMV"), &SkinPicture::released, this,
          [this](Qt::MouseButton) { panelAction(PanelAction::HideSetting); });
}

void FrmHeadSound::buildRoom() {
  const int roomWidth = static_cast<int>(std::lround(kRoomWidthTwips / double(kTwipsPerPixel)));
  image2_ = picture(this, "Image2", svgPath("room"), QRect(kRoomLeft, kRoomTop, roomWidth, kRoomHeight));
  picManual_ = new QWidget(this);
  picManual_->setObjectName(QStringLiteral("PicManual"));
  picManual_->setGeometry(image2_->geometry());
  picManual_->setAttribute(Qt::WA_TransparentForMouseEvents);
  framBall_ = picture(this, "FramBall", svgPath("ball"), QRect(0, 0, kBallWidth, kBallHeight));
  framBall_->setAttribute(Qt::WA_TransparentForMouseEvents);  // the room below takes the mouse
  framBall_->setProperty("tag", QStringLiteral("NOT_MOVE"));

  auto* hideRoom = pair("ImgHideRoom", "ImgHideRoomMV", "hide_room", QRect(493, 298, 12, 16), "Close Room");
  connect(hideRoom, &SkinPicture::moved, hideRoom, &QWidget::hide);
  connect(pic("ImgHideRoomMV"), &SkinPicture::released, this,
          [this](Qt::MouseButton) { panelAction(PanelAction::HideRoom); });
}

void FrmHeadSound::load() {
  for (const char* n : {"ImgCDplayerBack", "ImgCDplayerFF", "ImgCDplayerFW", "ImgCDplayerRR", "ImgBackTrk", "ImgFW",
                        "ImgRew", "ImgFF"})
    pic(n)->show();
  clearMeters();
  ShapeWindow();

  const BallCenter c = MovementDriver::ballCenterFor(roomGeometry(), ballWidthPixels(), ballHeightPixels());
  movement_->setBallCenter(c);
  framBall_->show();
  framBall_->move(c.x, c.y);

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

  if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
  QCoreApplication::processEvents();
}

double FrmHeadSound::SoundSpeedFactor() const { return knobs_->soundSpeedFactor(); }

void FrmHeadSound::clearMeters() {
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
}

// --- Hover --------------------------------------------------------------------

void FrmHeadSound::ResetHover() {
  for (const char* n : {"ImgEjectW", "ImgStopW"}) pic(n)->show();
  for (const char* n : {"ImgEjectMv", "ImgStopMv"}) pic(n)->hide();
  const bool playing = filePlaybackActive_ || cdPlaying_;
  pic("ImgPlayMv")->setVisible(playing);
  pic("ImgPlayW")->setVisible(!playing);
  for (const char* n : {"ImgHideRoom", "ImgHideSet", "ImgHideMain", "ImgCloseALL", "ImgMinimaizeSP", "ImgCntrler"})
    pic(n)->show();
  pic("ImgHelpMV")->hide();
}

bool FrmHeadSound::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  if (type == QEvent::MouseMove) {
    if (watched == listparts_->viewport() || watched == lblLogo_) ResetHover();
    if (manualDrag_ && watched->objectName() == QLatin1String("ImgHeader")) {
      move(QCursor::pos() - dragOffset_);
      return false;
    }
  } else if (type == QEvent::MouseButtonPress) {
    auto* me = static_cast<QMouseEvent*>(event);
    for (size_t i = 0; i < knobLabels_.size(); ++i)
      if (watched == knobLabels_[i] && me->button() == Qt::RightButton) {
        knobs_->resetKnob(static_cast<SoundKnobs::Index>(i));
        return true;
      }
  } else if (type == QEvent::MouseButtonRelease && manualDrag_ &&
             watched->objectName() == QLatin1String("ImgHeader")) {
    manualDrag_ = false;
    finishDrag();
  }
  return QWidget::eventFilter(watched, event);
}

// --- Top band, drag, activation -------------------------------------------------

void FrmHeadSound::setStaysOnTop(bool on) {
  if (QWindow* w = windowHandle()) {
    // On the native window, so the widget is not hidden and re-shown.
    if (w->flags().testFlag(Qt::WindowStaysOnTopHint) != on) w->setFlag(Qt::WindowStaysOnTopHint, on);
  } else {
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
  }
}

bool FrmHeadSound::helpWindowOpen() const {
  return helpPid_ > 0 && ::kill(static_cast<pid_t>(helpPid_), 0) == 0;
}

void FrmHeadSound::bringToTop() {
  if (helpWindowOpen()) return;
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

void FrmHeadSound::setForeignVisible(qint64 handle, bool visible) {
  // Another program's window can only be reached on X11; elsewhere the
  // waveform view simply stays where it is during the drag.
#ifdef ORBI_HAVE_XCB
  if (handle <= 0 || handle > 0xFFFFFFFF) return;
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  if (!c) return;
  const auto id = static_cast<xcb_window_t>(handle);
  // Checked requests: a handle that names no window is an error for us to
  // drop, not one for Qt's event loop to log.
  const xcb_void_cookie_t cookie = visible ? xcb_map_window_checked(c, id) : xcb_unmap_window_checked(c, id);
  std::free(xcb_request_check(c, cookie));
#else
  (void)handle;
  (void)visible;
#endif
}

void FrmHeadSound::dragWindow() {
  if (dragging_) return;
  dragging_ = true;
  draggedForeign_ = store_.readInt(proto::kAppZorerOrod, proto::kSecMainDown, proto::kHw, 0);
  setForeignVisible(draggedForeign_, false);
  QWindow* w = windowHandle();
  if (w && w->startSystemMove()) {
    sinceLastMove_.invalidate();
    dragStarted_.start();
    dragSettle_.start();
  } else {
    // No system move (no window manager, offscreen): follow the mouse here.
    manualDrag_ = true;
    dragOffset_ = QCursor::pos() - pos();
  }
}

void FrmHeadSound::finishDrag() {
  dragSettle_.stop();
  if (!dragging_) return;
  dragging_ = false;
  publishGeometry();
  setForeignVisible(draggedForeign_, true);
}

void FrmHeadSound::moveEvent(QMoveEvent* event) {
  if (dragging_) sinceLastMove_.start();
  QWidget::moveEvent(event);
}

void FrmHeadSound::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
    publishGeometry();
    setStaysOnTop(true);
    raise();
  }
  QWidget::changeEvent(event);
}

// --- Help and close ----------------------------------------------------------------

void FrmHeadSound::startHelp() {
  setStaysOnTop(false);
  const QString path = QString::fromStdString(proto::appPath(proto::kProgHelp));
  const QFileInfo info(path);
  qint64 pid = 0;
  if (!info.isFile() || !info.isExecutable() ||
      !QProcess::startDetached(path, {}, QString::fromStdString(proto::appDir()), &pid) || pid <= 0) {
    // Retrying a start that cannot succeed would hang the window.
    report("The help program \"" + path.toStdString() + "\" could not be started.");
    return;
  }
  helpPid_ = pid;
}

void FrmHeadSound::closeProgram() {
  if (stopRuns_) stopRuns_();
  for (auto name : {proto::kFileRight, proto::kFileLeft}) {
    const QString f = QString::fromStdString(proto::appPath(name));
    if (QFile::exists(f)) QFile::remove(f);
  }
  lblLogo_->move(90 / kTwipsPerPixel, lblLogo_->y());
  lblLogo_->setText(QStringLiteral("          *  Bye  *"));
  movement_->ResetMovement();
  if (stopRuns_) stopRuns_();
  while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  hide();
  QCoreApplication::processEvents();
  emit closed();
}

// --- EngineView ----------------------------------------------------------------------

void FrmHeadSound::setProgressLevel(double percent) { timer_->SetLevel(percent); }
void FrmHeadSound::setProgressToolTip(const std::string& text) { timer_->setToolTip(QString::fromStdString(text)); }
void FrmHeadSound::showLogoPanel() { frmKelvane_->show(); }
void FrmHeadSound::showBusy(bool busy) {
  if (busy)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}
// Nothing shows the engine's error texts; the run ends through Mode.
void FrmHeadSound::soundDeviceLost(const std::string&) {}

// --- MovementView --------------------------------------------------------------------

void FrmHeadSound::moveBall(double leftPixels, double topPixels) {
  framBall_->move(static_cast<int>(std::nearbyint(leftPixels)), static_cast<int>(std::nearbyint(topPixels)));
}
void FrmHeadSound::setBallVisible(bool visible) { framBall_->setVisible(visible); }
void FrmHeadSound::raiseBall() { framBall_->raise(); }
double FrmHeadSound::ballWidthPixels() const { return framBall_->width(); }
double FrmHeadSound::ballHeightPixels() const { return framBall_->height(); }
std::string FrmHeadSound::ballTag() const { return ballTag_; }
void FrmHeadSound::setBallTag(const std::string& tag) {
  ballTag_ = tag;
  framBall_->setProperty("tag", QString::fromStdString(tag));
}

RoomGeometry FrmHeadSound::roomGeometry() const {
  return {double(image2_->x()), double(image2_->y()), kRoomWidthTwips / double(kTwipsPerPixel),
          double(image2_->height())};
}

void FrmHeadSound::setRoomCursor(RoomCursor cursor) {
  if (cursor == RoomCursor::Ball) {
    const QPixmap ball = QPixmap::fromImage(renderSvg(svgPath("ball"), {kBallWidth, kBallHeight}));
    image2_->setCursor(QCursor(ball, kBallWidth / 2, 14));
  } else {
    image2_->setCursor(Qt::ArrowCursor);
  }
}

void FrmHeadSound::setMeterLevel(Meter meter, double level) {
  switch (meter) {
    case Meter::Volume: meter1_->SetLevel(level); break;
    case Meter::Left: meter2_->SetLevel(level, 1); break;
    case Meter::Right: meter2_->SetLevel(level, 0); break;
  }
}

int FrmHeadSound::knobPosition(BallKnob knob) const { return knobWidgets_[static_cast<size_t>(knob)]->position(); }
void FrmHeadSound::setKnobPosition(BallKnob knob, int position) {
  knobWidgets_[static_cast<size_t>(knob)]->setPosition(position);
}
void FrmHeadSound::setKnobLabel(BallKnob knob, const std::string& text) {
  knobLabels_[static_cast<size_t>(knob)]->setText(QString::fromStdString(text));
}

void FrmHeadSound::setDimIndex(int index) {
  const QSignalBlocker block(cmbDim_);
  cmbDim_->setCurrentIndex(index);
}
void FrmHeadSound::clearTracks() {
  const QSignalBlocker block(cmbTrack_);
  cmbTrack_->clear();
}
void FrmHeadSound::addTrack(const std::string& text) {
  const QSignalBlocker block(cmbTrack_);
  cmbTrack_->addItem(QString::fromStdString(text));
}
void FrmHeadSound::setTrackIndex(int index) {
  const QSignalBlocker block(cmbTrack_);
  cmbTrack_->setCurrentIndex(index);
}

WindowRect FrmHeadSound::manualArea() const {
  const QRect r = picManual_->geometry();
  return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

WindowPoint FrmHeadSound::cursorPosition() const {
  const QPoint p = mapFromGlobal(QCursor::pos());
  return {p.x(), p.y()};
}

void FrmHeadSound::disableCdPanelTimer() {
  cdPanelTimer_.setInterval(0);
  cdPanelTimer_.stop();
}

}  // namespace orbi
