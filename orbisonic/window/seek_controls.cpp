/*
 * SeekControls is an invisible widget laid over the progress meter that copies the meter's
 * geometry and visibility through an event filter on it. Mouse presses, moves and releases turn
 * the pointer's x into a fraction of the width. A plain drag seeks on release, and a drag with
 * Shift held at the press sets the loop. The keys are window shortcuts. A filter on the whole
 * application lets a focused Knob keep the seek arrows, and painting shows the span being dragged,
 * otherwise the loop, otherwise a pending A.
 */
#include "orbisonic/window/seek_controls.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QToolTip>
#include <algorithm>

#include "orbisonic/controls/knob.h"
#include "orbisonic/transport/play_place.h"

namespace orbi {

namespace {

constexpr double kStepSeconds = 5;
constexpr double kLongStepSeconds = 30;

// Matches exactly the keys of the four arrow shortcuts, ignoring the keypad flag so keypad arrows
// count too.
bool isSeekArrow(const QKeyEvent* e) {
  const auto mods = e->modifiers() & ~Qt::KeypadModifier;
  return (e->key() == Qt::Key_Left || e->key() == Qt::Key_Right) && (mods == Qt::NoModifier || mods == Qt::ShiftModifier);
}

}  // namespace

SeekControls::SeekControls(QWidget* meter, PlayPlace& place, QWidget* window)
    : QWidget(meter->parentWidget()), meter_(meter), place_(place) {
  setObjectName(QStringLiteral("SeekMeter"));
  setAttribute(Qt::WA_NoSystemBackground);
  setCursor(Qt::PointingHandCursor);
  meter->installEventFilter(this);
  // A loop set by the keys or by PlayPlace itself must be repainted.
  connect(&place_, &PlayPlace::loopChanged, this, qOverload<>(&QWidget::update));
  // Takes the meter's current place at once, because the filter only sees later changes.
  followMeter();
  addKeys(window);
  // A knob keeps its arrow keys: the shortcut gives way while one has focus.
  qApp->installEventFilter(this);
}

void SeekControls::addKeys(QWidget* window) {
  auto key = [window, this](const QKeySequence& seq, auto action) {
    auto* shortcut = new QShortcut(seq, window);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, action);
  };
  key(QKeySequence(Qt::Key_Left), [this] { place_.seekBy(-kStepSeconds); });
  key(QKeySequence(Qt::Key_Right), [this] { place_.seekBy(kStepSeconds); });
  key(QKeySequence(Qt::SHIFT | Qt::Key_Left), [this] { place_.seekBy(-kLongStepSeconds); });
  key(QKeySequence(Qt::SHIFT | Qt::Key_Right), [this] { place_.seekBy(kLongStepSeconds); });
  key(QKeySequence(Qt::Key_BracketLeft), [this] { place_.setA(); });
  key(QKeySequence(Qt::Key_BracketRight), [this] { place_.setB(); });
  key(QKeySequence(Qt::Key_Backslash), [this] { place_.clearLoop(); });
}

bool SeekControls::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride && qobject_cast<Knob*>(watched) &&
      isSeekArrow(static_cast<QKeyEvent*>(event))) {
    // Accepting the override makes Qt send the key to the knob as an ordinary press instead of
    // firing the window shortcut.
    event->accept();  // the knob turns
    return true;
  }
  if (watched == meter_) {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide:
        followMeter();
        break;
      default:
        break;
    }
  }
  // Meter events are only observed, never swallowed, so the meter still gets them.
  return QWidget::eventFilter(watched, event);
}

void SeekControls::followMeter() {
  if (!meter_) return;
  setGeometry(meter_->geometry());
  setVisible(meter_->isVisible());
  // Keeps the overlay above the meter so that it, not the meter, receives the mouse.
  raise();
}

double SeekControls::fractionAt(const QPoint& p) const {
  // Width 200: x 50 gives 0.25, while x -10 and x 250 clamp to 0 and 1; a zero width gives 0
  // instead of dividing by zero.
  return width() > 0 ? std::clamp(static_cast<double>(p.x()) / width(), 0.0, 1.0) : 0.0;
}

void SeekControls::showTimeAt(const QMouseEvent* event) {
  const double length = place_.lengthSeconds();
  QString text = QString::fromStdString(PlayPlace::timeText(to_ * length, length));
  // While selecting, the tip prefixes the earlier end's time, taking the text before its first
  // space, so it reads "start - current / length".
  if (selecting_)
    text = QString::fromStdString(PlayPlace::timeText(std::min(from_, to_) * length, length)).section(QLatin1Char(' '), 0, 0) +
           QStringLiteral(" - ") + text;
  QToolTip::showText(event->globalPosition().toPoint(), text, this);
  update();
}

void SeekControls::mousePressEvent(QMouseEvent* event) {
  // Only a left press on something PlayPlace can seek starts a drag; any other press goes to
  // QWidget.
  if (event->button() != Qt::LeftButton || !place_.canSeek()) return QWidget::mousePressEvent(event);
  dragging_ = true;
  // Shift is read at the press only, so releasing it mid-drag does not turn a selection into a
  // seek.
  selecting_ = event->modifiers() & Qt::ShiftModifier;
  from_ = to_ = fractionAt(event->position().toPoint());
  showTimeAt(event);
}

void SeekControls::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return QWidget::mouseMoveEvent(event);
  to_ = fractionAt(event->position().toPoint());
  showTimeAt(event);
}

void SeekControls::mouseReleaseEvent(QMouseEvent* event) {
  if (!dragging_ || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  dragging_ = false;
  to_ = fractionAt(event->position().toPoint());
  const double length = place_.lengthSeconds();
  if (selecting_) {
    // A Shift click without movement sets no loop; the ends are passed in drag order, so from_ may
    // exceed to_.
    if (to_ != from_) place_.setLoop(from_ * length, to_ * length);
  } else {
    place_.seekTo(to_ * length);
  }
  selecting_ = false;
  update();
}

void SeekControls::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const double length = place_.lengthSeconds();
  auto span = [&](double a, double b) {
    // The span is at least one pixel wide, so a pending A shows as a line: width 200 and a = 0.25
    // give x0 = x1 = 50 and a one-pixel bar.
    const int x0 = static_cast<int>(std::min(a, b) * width()), x1 = static_cast<int>(std::max(a, b) * width());
    p.fillRect(QRect(x0, 0, std::max(1, x1 - x0), height()), spanColour());
  };
  if (selecting_) {
    span(from_, to_);
  } else if (const auto loop = place_.loop(); loop && length > 0) {
    span(loop->first / length, loop->second / length);
  } else if (const auto a = place_.pendingA(); a && length > 0) {
    span(*a / length, *a / length);
  }
}

}  // namespace orbi
