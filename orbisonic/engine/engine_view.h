// What the playback engine shows in the main window: the progress meter
// (LEDtimer) and the logo panel (FrmKelvane). The main window implements it;
// tests implement it to see what the engine showed. Called on the owner's
// (GUI) thread only.
#pragma once

#include <string>

namespace orbi {

class EngineView {
 public:
  virtual ~EngineView() = default;
  virtual void setProgressLevel(double percent) = 0;
  virtual void setProgressToolTip(const std::string& text) = 0;
  virtual void showLogoPanel() = 0;
};

}  // namespace orbi
