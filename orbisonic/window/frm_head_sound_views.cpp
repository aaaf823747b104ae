// The window's side of the engine, the movement driver and the transport:
// what they show (progress, logo panel, busy pointer, ball, meters, knobs,
// track list, transport pictures, LED line, file boxes).
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QTreeWidget>
#include <QComboBox>
#include <QCursor>
#include <QFrame>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <array>
#include <iterator>

#include "common/media/audio_types.h"
#include "common/report.h"
#include "common/store/protocol.h"
#include "orbisonic/controls/knob.h"
#include "orbisonic/controls/ledmeter.h"
#include "orbisonic/window/ball_layer.h"
#include "orbisonic/window/frame_painter.h"
#include "orbisonic/window/frm_head_sound.h"
#include "orbisonic/window/layout.h"
#include "orbisonic/window/region.h"
#include "orbisonic/window/texts.h"
#include "orbisonic/transport/transport.h"
#include "orbisonic/window/skin_picture.h"

namespace orbi {
namespace {

constexpr int kRoomWidthTwips = 6350;  // 423.33 pixels
// One display frame at 60 Hz.
constexpr qint64 kFrameMs = 16;

// The skin's object name of each picture the transport shows.
const char* pictureName(Picture p) {
  switch (p) {
    case Picture::PlayIdle: return "ImgPlayW";
    case Picture::PlayHot: return "ImgPlayMv";
    case Picture::StopIdle: return "ImgStopW";
    case Picture::StopHot: return "ImgStopMv";
    case Picture::PauseIdle: return "ImgPouseW";
    case Picture::PauseHot: return "ImgPouseMv";
    case Picture::LoopIdle: return "ImgLoopW";
    case Picture::LoopHot: return "ImgLoopMv";
    case Picture::EjectIdle: return "ImgEjectW";
    case Picture::EjectHot: return "ImgEjectMv";
    case Picture::WavButton: return "ImgWav";
    case Picture::CdButton: return "ImgCD";
    case Picture::MicButton: return "ImgMIC";
    case Picture::AuxButton: return "ImgAUX";
    case Picture::LogoKelvane: return "ImgLogoKelvane";
    case Picture::BackTrack: return "ImgBackTrk";
    case Picture::ForwardTrack: return "ImgFW";
    case Picture::FastForward: return "ImgFF";
    case Picture::Rewind: return "ImgRew";
  }
  return "";
}

QString phxDialog(QWidget* parent, bool save) {
  QFileDialog d(parent, save ? texts::window("Export Play List") : texts::window("Import Play List"));
  d.setNameFilter(QCoreApplication::translate("Window", "Phonoplex files (*.phx)"));
  d.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  d.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // A name typed without an extension gets ".phx"; replacing a file is
  // asked about (the dialog checks the name with its extension).
  d.setDefaultSuffix(QStringLiteral("phx"));
  d.setOption(QFileDialog::DontConfirmOverwrite, false);
  d.setWindowFlag(Qt::WindowStaysOnTopHint);
  if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return {};
  return d.selectedFiles().first();
}

}  // namespace

// --- TransportView -------------------------------------------------------------------

void FrmHeadSound::showPicture(Picture p, bool shown) { pic(pictureName(p))->setVisible(shown); }
void FrmHeadSound::setPictureHand(Picture p, bool hand) {
  pic(pictureName(p))->setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
}
void FrmHeadSound::setPictureEnabled(Picture p, bool enabled) { pic(pictureName(p))->setEnabled(enabled); }
void FrmHeadSound::setPictureToolTip(Picture p, const std::string& text) {
  pic(pictureName(p))->setToolTip(texts::shown(texts::kWindow, text));
}
void FrmHeadSound::setLedText(const std::string& text) { lblLogo_->setText(QString::fromStdString(text)); }
std::string FrmHeadSound::ledText() const { return lblLogo_->text().toStdString(); }
void FrmHeadSound::setLedLeft(int leftTwips) { lblLogo_->move(leftTwips / kTwipsPerPixel, lblLogo_->y()); }
void FrmHeadSound::setLedVisible(bool visible) { lblLogo_->setVisible(visible); }
bool FrmHeadSound::ledVisible() const { return lblLogo_->isVisible(); }
void FrmHeadSound::resetProgress() { timer_->reset(); }
void FrmHeadSound::showProgress(bool shown) { timer_->setVisible(shown); }
void FrmHeadSound::setProgress(double percent, const std::string& toolTip) {
  timer_->SetLevel(percent);
  timer_->setToolTip(texts::shown(texts::kWindow, toolTip));
}
void FrmHeadSound::clearMeters() {
  pendingMeters_ = {};
  meter2_->reset();
  meter1_->reset();
  timer_->reset();
  timer_->setToolTip(texts::shown(texts::kWindow, QStringLiteral("0%")));
}
void FrmHeadSound::setListAcceptsDrops(bool accepts) { listparts_->setAcceptDrops(accepts); }
void FrmHeadSound::focusList() { listparts_->setFocus(); }
void FrmHeadSound::resetRoomCursor() { image2_->setCursor(Qt::ArrowCursor); }

std::vector<std::string> FrmHeadSound::chooseWaveFiles() {
  // The first Open starts where the demonstration song is.
  static bool first = true;
  QString start = QString::fromStdString(proto::appPath("media"));
  if (!first || !QFileInfo::exists(start)) start = QString();
  first = false;
  const QStringList files =
      QFileDialog::getOpenFileNames(
          this, QCoreApplication::translate("Window", "Open"), start,
          texts::shown(texts::kWindow, media::audioFilesFilter()) + QStringLiteral(";;") +
              QCoreApplication::translate("Window", "wav files (*.wav)"));
  std::vector<std::string> out;
  for (const QString& f : files) out.push_back(f.toStdString());
  return out;
}

std::string FrmHeadSound::choosePlayListFile(bool save) { return phxDialog(this, save).toStdString(); }

// --- EngineView ----------------------------------------------------------------------

void FrmHeadSound::setProgressLevel(double percent) { timer_->SetLevel(percent); }
void FrmHeadSound::setProgressToolTip(const std::string& text) {
  timer_->setToolTip(texts::shown(texts::kWindow, text));
}
void FrmHeadSound::showLogoPanel() { frmKelvane_->show(); }
void FrmHeadSound::showBusy(bool busy) {
  if (busy)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}
// The run stops with a box; the next Play connects again.
void FrmHeadSound::soundDeviceLost(const std::string& why) { transport_->soundServerLost(why); }
// Shown from the event loop: the engine calls this inside a refill.
void FrmHeadSound::effectUnavailable(const std::string& why) {
  QTimer::singleShot(0, this, [why] { report("Effect", why + "\nThe run goes on without the effect.", BoxIcon::Exclamation); });
}

// --- MovementView --------------------------------------------------------------------

void FrmHeadSound::moveBall(double leftPixels, double topPixels) {
  pendingBall_ = QPoint(static_cast<int>(std::nearbyint(leftPixels)), static_cast<int>(std::nearbyint(topPixels)));
  requestFrame();
}
void FrmHeadSound::setBallVisible(bool visible) {
  // A ball that appears does so where it was last sent.
  if (visible && pendingBall_) {
    placeBallNow(*pendingBall_);
    pendingBall_.reset();
  }
  setBallShown(visible);
}
void FrmHeadSound::setBallShown(bool shown) {
  if (shown == frameLayer_->ballShown()) return;
  frameLayer_->setBallShown(shown);
  frameLayer_->update(frameLayer_->ballRect());
}
void FrmHeadSound::placeBallNow(const QPoint& topLeft) {
  const QRect before = frameLayer_->ballRect();
  placeBall(topLeft);
  if (frameLayer_->ballShown() && before != frameLayer_->ballRect())
    frameLayer_->update(QRegion(before) + frameLayer_->ballRect());
}
bool FrmHeadSound::ballShown() const { return frameLayer_->ballShown(); }
void FrmHeadSound::placeBall(const QPoint& topLeft) {
  framBall_->move(topLeft);
  frameLayer_->setBallPos(topLeft);
}

void FrmHeadSound::maskBallLayer() {
  layerMaskRoom_ = image2_->geometry();
  frameLayer_->setDrawnBelow(layerMaskRoom_);
}

void FrmHeadSound::requestFrame() {
  if (frame_.isActive()) return;
  // Even a frame that is due waits for the end of the tick: one tick sets
  // the meters and the ball in several calls, and all of them belong to the
  // same frame (drawing at the first would hold the rest back a whole frame).
  const qint64 since = sinceFrame_.isValid() ? sinceFrame_.elapsed() : kFrameMs;
  frame_.start(static_cast<int>(std::max<qint64>(0, kFrameMs - since)));
}

void FrmHeadSound::tickEnded() {
  if (!frame_.isActive() || frame_.remainingTime() > 0) return;
  frame_.stop();
  drawFrame();
}

void FrmHeadSound::drawFrame() {
  sinceFrame_.start();
  // The meters' levels are set with their updates held, so neither posts an
  // update request (each post wakes the event loop once more after the
  // frame); the ball's place is only data (its widget is hidden). What they
  // changed is repainted below in one pass, sent to the display in the
  // tick's own turn of the event loop.
  QWidget* const held[] = {meter1_, meter2_};
  std::array<bool, std::size(held)> wasHeld{};
  const bool painting = updatesEnabled();
  if (painting)
    for (size_t i = 0; i < std::size(held); ++i) {
      wasHeld[i] = held[i]->testAttribute(Qt::WA_UpdatesDisabled);
      held[i]->setAttribute(Qt::WA_UpdatesDisabled, true);
    }
  QRegion changed;
  if (layerMaskRoom_ != image2_->geometry()) maskBallLayer();
  if (pendingBall_ && *pendingBall_ != framBall_->pos()) {
    if (frameLayer_->ballShown()) {
      // One rectangle around the old and the new place over the room (Qt
      // would paint and send the two as separate pieces); any part of
      // either place outside the room as it is.
      const QRect before = framBall_->geometry();
      const QRect after(*pendingBall_, framBall_->size());
      const QRect room = image2_->geometry();
      changed = QRegion(before.united(after) & room) + ((QRegion(before) + after) - room);
    }
    placeBall(*pendingBall_);
  }
  pendingBall_.reset();
  auto level = [&](LEDMeter* meter, const std::optional<double>& value, int element) {
    if (!value) return;
    const QRect r = meter->SetLevel(*value, element);
    if (!r.isEmpty()) changed += r.translated(meter->mapTo(this, QPoint()));
  };
  level(meter1_, pendingMeters_[0], 0);
  level(meter2_, pendingMeters_[1], 1);
  level(meter2_, pendingMeters_[2], 0);
  pendingMeters_ = {};
  if (!painting) return;
  for (size_t i = 0; i < std::size(held); ++i) held[i]->setAttribute(Qt::WA_UpdatesDisabled, wasHeld[i]);
  // Through the layer over the whole window, which draws the ball only:
  // the region is then painted from the window down, the room and the
  // meters included (a repaint of the window itself leaves out its opaque
  // children, taking them for up to date), the ball last.
  if (changed.isEmpty()) return;
  // Straight into the window's surface when the room and the meters are all
  // the region shows (the ball inside the room, drawn by it); else through Qt.
  const bool ballElsewhere =
      frameLayer_->ballShown() && frameLayer_->ballRect().intersects((changed - image2_->geometry()).boundingRect());
  if (ballElsewhere || !paintFrameDirect(this, changed, framePieces_, frameLayer_)) frameLayer_->repaint(changed);
  lastFrame_ = changed;
  ++framesPainted_;
}
void FrmHeadSound::raiseBall() { frameLayer_->raise(); }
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
    const QPixmap ball = QPixmap::fromImage(renderSvg(layout::svgPath(QStringLiteral("ball")), framBall_->size()));
    image2_->setCursor(QCursor(ball, framBall_->width() / 2, 14));
  } else {
    image2_->setCursor(Qt::ArrowCursor);
  }
}

void FrmHeadSound::setMeterLevel(Meter meter, double level) {
  switch (meter) {
    case Meter::Volume: pendingMeters_[0] = level; break;
    case Meter::Left: pendingMeters_[1] = level; break;
    case Meter::Right: pendingMeters_[2] = level; break;
  }
  requestFrame();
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
  // The driver is made before the transport and may ask first.
  if (transport_) transport_->disableCdPanelTimer();
}

}  // namespace orbi
