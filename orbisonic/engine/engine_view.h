// What the playback engine shows in the main window: the progress meter
// (LEDtimer), the logo panel (FrmKelvane), the busy pointer while a run
// starts, and the loss of the sound device. The main window implements it;
// tests implement it to see what the engine showed. Called on the owner's
// (GUI) thread only, from the engine's own calls or from its event-loop
// work (notifications, the run start); never from a device thread.
#pragma once

#include <string>

namespace orbi {

class EngineView {
 public:
  virtual ~EngineView() = default;
  virtual void setProgressLevel(double percent) = 0;
  virtual void setProgressToolTip(const std::string& text) = 0;
  virtual void showLogoPanel() = 0;
  // true while the engine starts the workers of a run and waits for their
  // output; false when that ended (either way).
  virtual void showBusy(bool busy) = 0;
  // The sound server went away mid-run: playback has stopped and `why` is
  // the engine's LastErrorText. The next run connects again. The view must
  // not destroy the engine from inside this call.
  virtual void soundDeviceLost(const std::string& why) = 0;
  // The effect box's choice cannot play (its data is missing or unusable):
  // the run goes on as "Normal". Called once per run, from a refill: the view
  // must not open a modal box inside this call.
  virtual void effectUnavailable(const std::string& why) { (void)why; }
};

}  // namespace orbi
