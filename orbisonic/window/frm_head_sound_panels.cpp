// The window's own behaviour: its panels, the hover pictures, the list's
// keys and drops, the topmost band, help and close.
#include <QApplication>
#include <QCloseEvent>
#include <QDropEvent>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QTreeWidget>
#include <QWindow>

#include "common/store/protocol.h"
#include "orbisonic/controls/sound_knobs.h"
#include "orbisonic/movement/movement.h"
#include "orbisonic/transport/transport.h"
#include "orbisonic/window/frm_head_sound.h"
#include "orbisonic/window/help_launcher.h"
#include "orbisonic/window/scope_strip.h"
#include "orbisonic/window/skin_picture.h"

namespace orbi {

// --- Panels -------------------------------------------------------------------

int FrmHeadSound::heightTwips() const { return height() * kTwipsPerPixel; }

// Integer division by kTwipsPerPixel drops any remainder. setFixedSize keeps the user from
// resizing, so only panelAction changes the height.
void FrmHeadSound::setHeightTwips(int twips) { setFixedSize(width(), twips / kTwipsPerPixel); }

void FrmHeadSound::setOpenPictures(bool main, bool setting, bool room) {
  pic("ImgMclose")->setVisible(main);
  pic("ImgSclose")->setVisible(setting);
  pic("ImgRclose")->setVisible(room);
}

void FrmHeadSound::panelAction(PanelAction action) {
  // geometry().bottom() is the line's last pixel row, inclusive, so +1 gives the height that still
  // shows the line. A bottom row of 113 gives 114 pixels, times kTwipsPerPixel.
  auto lineBottom = [this](int i) {
    return (lines_[static_cast<size_t>(i)]->geometry().bottom() + 1) * kTwipsPerPixel;
  };
  // Each action cuts the window at one line's bottom: Line3 keeps the top strip, Line2 adds Main,
  // Line1 adds Setting and Line0 adds the Room. HideMain and PanelOnly both leave only the strip.
  // The close pictures are set to match.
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
  // The waveform strip is hidden whenever the height reaches no further than the top strip,
  // whichever action led there.
  strip_->setHidden(ScopeStrip::MainHidden, heightTwips() <= lineBottom(3));
}

// --- Hover --------------------------------------------------------------------

void FrmHeadSound::ResetHover() {
  for (const char* n : {"ImgEjectW", "ImgStopW"}) pic(n)->show();
  for (const char* n : {"ImgEjectMv", "ImgStopMv"}) pic(n)->hide();
  // While a file or CD plays, the hot play picture stays up instead of the idle one.
  const bool playing = transport_->state().FilePlaybackActive || transport_->state().CdPlaying;
  pic("ImgPlayMv")->setVisible(playing);
  pic("ImgPlayW")->setVisible(!playing);
  for (const char* n : {"ImgHideRoom", "ImgHideSet", "ImgHideMain", "ImgCloseALL", "ImgMinimaizeSP", "ImgCntrler"})
    pic(n)->show();
  pic("ImgHelpMV")->hide();
}

bool FrmHeadSound::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  // The list's keys go to the transport first; a key it handles does not reach the tree.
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
    // The list's viewport and the logo count as neutral areas: moving over them puts every hover
    // pair back to idle.
    if (watched == listparts_->viewport() || watched == lblLogo_) ResetHover();
  } else if (type == QEvent::MouseButtonPress) {
    auto* me = static_cast<QMouseEvent*>(event);
    // knobLabels_ follows layout::kKnobs, so index i is the same knob as SoundKnobs::Index i; a
    // right-click on its label resets that knob.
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
  // Before the window is created there is no native handle, so the flag is set on the widget
  // instead.
  if (QWindow* w = windowHandle()) {
    // On the native window, so the widget is not hidden and re-shown.
    if (w->flags().testFlag(Qt::WindowStaysOnTopHint) != on) w->setFlag(Qt::WindowStaysOnTopHint, on);
  } else {
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
  }
}

void FrmHeadSound::bringToTop() {
  // While the help program's window is open, the main window stays out of the top band, so the
  // help window stays visible.
  if (help_->helpWindowOpen()) return;
  setStaysOnTop(true);
  raise();
}

void FrmHeadSound::publishGeometry() {
  using namespace proto;
  const QPoint p = pos();
  // Left and Top are Picture1's screen position in twips. Width is the window's width plus
  // Picture1's width, also in twips.
  store_.writeFloat(keys::Left,
                    static_cast<float>((p.x() + picture1_->x()) * kTwipsPerPixel));
  store_.writeFloat(keys::Top,
                    static_cast<float>((p.y() + picture1_->y()) * kTwipsPerPixel));
  store_.writeFloat(keys::Width,
                    static_cast<float>((width() + picture1_->width()) * kTwipsPerPixel));
}

void FrmHeadSound::changeEvent(QEvent* event) {
  // Each activation publishes the geometry again and puts the window back into the top band.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
    publishGeometry();
    setStaysOnTop(true);
    raise();
  } else if (event->type() == QEvent::WindowStateChange) {
    const bool minimised = windowState().testFlag(Qt::WindowMinimized);
    // No leave arrives for a window that is minimised under the pointer.
    if (minimised) ResetHover();
    // The strip is hidden only while the window is minimised; it reappears on restore unless
    // another reason still hides it.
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
  // closeEvent also calls this after closeProgram hides the window, so the flag keeps the shutdown
  // from running twice and closed() is emitted once.
  if (closing_) return;
  closing_ = true;
  transport_->stopForClose();
  // Both channel files are removed when present; a missing one is skipped.
  for (auto name : {proto::kFileRight, proto::kFileLeft}) {
    const QString f = QString::fromStdString(proto::exchangePath(name));
    if (QFile::exists(f)) QFile::remove(f);
  }
  lblLogo_->move(90 / kTwipsPerPixel, lblLogo_->y());
  lblLogo_->setText(QStringLiteral("          *  Bye  *"));
  movement_->ResetMovement();
  transport_->stopForClose();
  while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  hide();
  // Pending events, the hide among them, are handled before closed() tells the program to end.
  QCoreApplication::processEvents();
  emit closed();
}

}  // namespace orbi
