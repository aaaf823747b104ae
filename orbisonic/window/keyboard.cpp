#include "orbisonic/window/keyboard.h"

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>

#include "orbisonic/controls/knob.h"
#include "orbisonic/window/picture_press.h"
#include "orbisonic/window/skin_picture.h"

namespace orbi {
namespace {

// Shown, enabled, and what the window has at the control's centre: not a
// twin under its idle picture, not in a panel the window's height cuts off.
bool reachable(const QWidget& w) {
  if (!w.isVisible() || !w.isEnabled() || !(w.focusPolicy() & Qt::TabFocus)) return false;
  const QWidget* window = w.window();
  const QWidget* at = window->childAt(w.mapTo(window, w.rect().center()));
  return at && (at == &w || w.isAncestorOf(at));
}

// Space and Enter on a focused picture press it; Space is taken from the
// window's Play key only there.
class PictureKeys : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusIn && watched->isWidgetType())
      passHidden(*static_cast<QWidget*>(watched), static_cast<QFocusEvent*>(event)->reason());
    auto* picture = qobject_cast<SkinPicture*>(watched);
    if (!picture || (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const bool press = key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier;
    if (!press || (key->key() != Qt::Key_Space && key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter))
      return false;
    if (event->type() == QEvent::ShortcutOverride) {
      event->accept();
      return true;
    }
    if (!key->isAutoRepeat()) pressPicture(*picture);
    return true;
  }

 private:
  // Tab reached a control that cannot be seen: on to the next one in the
  // same direction that can.
  static void passHidden(QWidget& control, Qt::FocusReason reason) {
    if ((reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason) || reachable(control)) return;
    const bool forward = reason == Qt::TabFocusReason;
    for (QWidget* w = step(&control, forward); w && w != &control; w = step(w, forward)) {
      if (reachable(*w)) {
        w->setFocus(reason);
        return;
      }
    }
  }
  static QWidget* step(QWidget* w, bool forward) { return forward ? w->nextInFocusChain() : w->previousInFocusChain(); }
};

bool keyboardReason(Qt::FocusReason r) {
  return r == Qt::TabFocusReason || r == Qt::BacktabFocusReason || r == Qt::ShortcutFocusReason ||
         r == Qt::OtherFocusReason;
}

// The controls in reading order.
constexpr const char* kTabOrder[] = {
    // Top strip.
    "Image1_0", "ImgMclose", "Image1_1", "ImgSclose", "Image1_2", "ImgRclose", "ImgHelp", "ImgHelpMV", "ImgCntrler",
    "ImgCntrlerMV", "ImgMinimaizeSP", "ImgMinimaizeSPmv", "ImgCloseALL", "ImgCloseALLmv",
    // The list and its file buttons.
    "Listparts", "ImgImport", "ImgExport",
    // Transport (Main panel).
    "ImgBackTrk", "ImgRew", "ImgPlayW", "ImgPlayMv", "ImgPouseW", "ImgPouseMv", "ImgStopW", "ImgStopMv", "ImgFF",
    "ImgFW", "ImgLoopW", "ImgLoopMv", "ImgEjectW", "ImgEjectMv", "ImgOPEN", "ImgCDplayerBack", "ImgCDplayerRR",
    "ImgCDplayerFF", "ImgCDplayerFW", "ImgHideMain", "ImgHideMainMV",
    // Sources.
    "ImgWav", "ImgWavOff", "ImgCD", "ImgCDoff", "ImgMIC", "ImgMicOff", "ImgAUX", "ImgAuxOff",
    // Setting panel.
    "CmbDim", "CmbTrack", "CmbEff", "ImgReset", "ImgSAVE", "SlidSpeed", "SlidRad", "SlidHor", "SlidVer", "SlidPitch",
    "SlidSoundSpeed", "ImgHideSet", "ImgHideSetMV",
    // Room.
    "ImgHideRoom", "ImgHideRoomMV",
};

}  // namespace

const QStringList& tabOrder() {
  static const QStringList order = [] {
    QStringList names;
    for (const char* name : kTabOrder) names << QString::fromLatin1(name);
    return names;
  }();
  return order;
}

void setUpKeyboard(QWidget& window) {
  auto* keys = new PictureKeys(&window);
  auto* ring = new FocusRing(window);
  QWidget* previous = nullptr;
  for (const QString& name : tabOrder()) {
    QWidget* w = window.findChild<QWidget*>(name);
    if (!w) continue;
    if (auto* p = qobject_cast<SkinPicture*>(w)) p->setFocusPolicy(Qt::TabFocus);
    w->installEventFilter(keys);
    w->installEventFilter(ring);
    if (previous) QWidget::setTabOrder(previous, w);
    previous = w;
  }
  // The window opens on the list, as before the pictures took the focus:
  // there Space stays the window's Play key.
  if (auto* list = window.findChild<QWidget*>(QStringLiteral("Listparts"))) list->setFocus(Qt::OtherFocusReason);
}

FocusRing::FocusRing(QWidget& window) : QWidget(&window) {
  setObjectName(QStringLiteral("FocusRing"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  hide();
}

void FocusRing::follow(QWidget* w) {
  target_ = w;
  // Knobs draw their own ring.
  if (!w || !w->isVisible() || qobject_cast<Knob*>(w)) {
    hide();
    return;
  }
  QWidget* window = parentWidget();
  setGeometry(QRect(w->mapTo(window, QPoint(0, 0)), w->size()).adjusted(-2, -2, 2, 2));
  raise();
  show();
  update();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn) {
    if (keyboardReason(static_cast<QFocusEvent*>(event)->reason())) follow(static_cast<QWidget*>(watched));
  } else if (event->type() == QEvent::FocusOut && watched == target_) {
    if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) follow(nullptr);
  } else if (event->type() == QEvent::Hide && watched == target_) {
    follow(nullptr);
  }
  return false;
}

void FocusRing::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0xff, 0xb4, 0x5a), 1.5));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 3, 3);
}

}  // namespace orbi
