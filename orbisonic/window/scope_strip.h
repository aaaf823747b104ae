// The waveform view's window as the main window sees it: Scopewin publishes
// its X11 window id under ZorerOrod/MainDown/hw, and the main window unmaps
// that window while it is dragged, minimised or its Main panel is hidden,
// and maps it again when none of these holds any more (each reason is
// counted once). While hidden, the published id is checked every kWatchMs,
// so a Scopewin started (or showing itself) meanwhile is unmapped too.
// Only a window this class unmapped is mapped again, so a Scopewin still
// waiting for its data is not shown early. GUI thread only.
#pragma once

#include <QTimer>
#include <QtGlobal>
#include <functional>

namespace orbi {

class SharedSettings;

class ScopeStrip {
 public:
  enum Reason : unsigned { Dragging = 1, Minimised = 2, MainHidden = 4 };
  // Four looks a second: a strip shown meanwhile is gone again quickly,
  // and a minimised window stays nearly idle.
  static constexpr int kWatchMs = 250;
  // Test seams: the first receives the window id and the wanted state
  // instead of the X server, the second tells whether a window is mapped.
  // The defaults talk to the X server and do nothing elsewhere (or for an
  // id that names no window: not mapped).
  using Request = std::function<void(qint64 windowId, bool visible)>;
  using Mapped = std::function<bool(qint64 windowId)>;

  explicit ScopeStrip(SharedSettings& store);
  void setRequest(Request request);
  void setMapped(Mapped mapped);

  // Sets or clears one reason to keep the strip hidden.
  void setHidden(Reason reason, bool hidden);
  bool hidden() const { return reasons_ != 0; }

 private:
  qint64 publishedId() const;
  // Unmaps the published window if it is mapped.
  void enforceHidden();

  SharedSettings& store_;
  Request request_;
  Mapped mapped_;
  QTimer watch_;
  unsigned reasons_ = 0;
  qint64 unmapped_ = 0;  // the window this hidden spell unmapped, or 0
};

// Maps (visible) or unmaps the X11 window windowId through Qt's own X
// connection; no effect without one or for an id that names no window.
void mapForeignWindow(qint64 windowId, bool visible);
// Whether the X11 window windowId is mapped; false without an X connection
// or for an id that names no window.
bool foreignWindowMapped(qint64 windowId);

}  // namespace orbi
