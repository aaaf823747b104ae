// The waveform view's window as the main window sees it: Scopewin publishes
// its X11 window id under ZorerOrod/MainDown/hw, and the main window unmaps
// that window while it is dragged, minimised or its Main panel is hidden,
// and maps it again when none of these holds any more. Each reason is
// counted once; a request goes out only when the strip's wanted state flips.
// The id is read from the store at each flip, so a Scopewin started later
// is found. GUI thread only.
#pragma once

#include <QtGlobal>
#include <functional>

namespace orbi {

class SharedSettings;

class ScopeStrip {
 public:
  enum Reason : unsigned { Dragging = 1, Minimised = 2, MainHidden = 4 };
  // Test seam: receives the window id and the wanted state instead of the
  // X server. The default maps or unmaps the window on X11 and does nothing
  // elsewhere (or for an id that names no window).
  using Request = std::function<void(qint64 windowId, bool visible)>;

  explicit ScopeStrip(SharedSettings& store);
  void setRequest(Request request);

  // Sets or clears one reason to keep the strip hidden.
  void setHidden(Reason reason, bool hidden);
  bool hidden() const { return reasons_ != 0; }

 private:
  SharedSettings& store_;
  Request request_;
  unsigned reasons_ = 0;
};

// Maps (visible) or unmaps the X11 window windowId through Qt's own X
// connection; no effect without one or for an id that names no window.
void mapForeignWindow(qint64 windowId, bool visible);

}  // namespace orbi
