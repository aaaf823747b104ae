#include "orbisonic/window/drag.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <cstdlib>

#ifdef ORBI_HAVE_XCB
#include <xcb/xcb.h>
#endif

#include "orbisonic/window/scope_strip.h"
#include "orbisonic/window/x11.h"

namespace orbi {
namespace {

qint64 monotonicMs() {
  static QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return clock.elapsed();
}

// The settle timer's beat: often enough that Scopewin reappears promptly.
constexpr int kSettleTickMs = 50;
// After the release the window manager may still deliver the last
// configure; the position is taken once moves have stopped this long.
constexpr qint64 kQuietMs = 300;

}  // namespace

bool leftButtonHeldNow() {
#ifdef ORBI_HAVE_XCB
  if (xcb_connection_t* c = x11Connection()) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (screen) {
      xcb_query_pointer_reply_t* r = xcb_query_pointer_reply(c, xcb_query_pointer(c, screen->root), nullptr);
      if (r) {
        const bool held = (r->mask & XCB_BUTTON_MASK_1) != 0;
        std::free(r);
        return held;
      }
    }
  }
#endif
  return QGuiApplication::mouseButtons().testFlag(Qt::LeftButton);
}

WindowDrag::WindowDrag(QWidget& window, QWidget& header, ScopeStrip& strip, std::function<void()> publish)
    : QObject(&window), window_(window), header_(header), strip_(strip), publish_(std::move(publish)) {
  setHooks({});
  settle_.setInterval(kSettleTickMs);
  connect(&settle_, &QTimer::timeout, this, &WindowDrag::settle);
  window_.installEventFilter(this);
  header_.installEventFilter(this);
}

void WindowDrag::setHooks(Hooks hooks) {
  if (!hooks.startSystemMove)
    hooks.startSystemMove = [](QWidget& w) {
      QWindow* handle = w.windowHandle();
      return handle && handle->startSystemMove();
    };
  if (!hooks.leftButtonHeld) hooks.leftButtonHeld = leftButtonHeldNow;
  if (!hooks.clockMs) hooks.clockMs = monotonicMs;
  hooks_ = std::move(hooks);
}

void WindowDrag::start() {
  if (dragging_) return;
  dragging_ = true;
  strip_.setHidden(ScopeStrip::Dragging, true);
  if (hooks_.startSystemMove(window_)) {
    lastMoveMs_ = hooks_.clockMs();
    settle_.start();
  } else {
    // No system move (no window manager, offscreen): follow the mouse here.
    manual_ = true;
    grabOffset_ = QCursor::pos() - window_.pos();
  }
}

void WindowDrag::settle() {
  if (!dragging_ || manual_) return;
  // A pause with the button held is part of the drag: only a real release
  // ends it, so the keys always hold where the window was let go.
  if (hooks_.leftButtonHeld()) return;
  if (hooks_.clockMs() - lastMoveMs_ < kQuietMs) return;
  finish();
}

void WindowDrag::finish() {
  settle_.stop();
  if (!dragging_) return;
  dragging_ = false;
  manual_ = false;
  publish_();
  strip_.setHidden(ScopeStrip::Dragging, false);
}

bool WindowDrag::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  if (watched == &window_) {
    if (type == QEvent::Move && dragging_) lastMoveMs_ = hooks_.clockMs();
  } else if (watched == &header_ && manual_) {
    if (type == QEvent::MouseMove) {
      window_.move(QCursor::pos() - grabOffset_);
    } else if (type == QEvent::MouseButtonRelease) {
      finish();
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace orbi
