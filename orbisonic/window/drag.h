// Dragging the main window by its header. While the window moves, the
// waveform view's window is hidden (ScopeStrip), and at the end of the drag
// Left/Top/Width are published and the strip may show again, so Scopewin
// follows.
//
// With a window manager the system moves the window (startSystemMove); the
// drag ends when the left button is really up (asked of the X server, which
// also sees a release the window manager keeps to itself) and the window
// has stopped moving. Without one (offscreen, bare X) the window follows the
// header's mouse moves itself until the release. GUI thread only.
#pragma once

#include <QObject>
#include <QPoint>
#include <QTimer>
#include <functional>

class QWidget;

namespace orbi {

class ScopeStrip;

class WindowDrag : public QObject {
  Q_OBJECT

 public:
  // Test seams; the defaults are the real window system.
  struct Hooks {
    std::function<bool(QWidget& window)> startSystemMove;
    std::function<bool()> leftButtonHeld;
    std::function<qint64()> clockMs;  // monotonic milliseconds
  };

  // window: the dragged window; header: the picture the drag starts from
  // (its moves and release drive the fallback drag); strip: the waveform
  // view's window; publish writes the geometry keys. All three must outlive
  // this object.
  WindowDrag(QWidget& window, QWidget& header, ScopeStrip& strip, std::function<void()> publish);

  void setHooks(Hooks hooks);
  // The header's left press.
  void start();
  bool active() const { return dragging_; }
  // One look at whether a system move has ended; the settle timer calls it.
  void settle();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void finish();

  QWidget& window_;
  QWidget& header_;
  ScopeStrip& strip_;
  std::function<void()> publish_;
  Hooks hooks_;
  QTimer settle_;
  bool dragging_ = false;
  bool manual_ = false;
  QPoint grabOffset_;
  qint64 lastMoveMs_ = 0;
};

// The real state of the left mouse button: asked of the X server on X11,
// Qt's last known state elsewhere.
bool leftButtonHeldNow();

}  // namespace orbi
