// Stop: a start cut short, or a run ended through its timed steps.
#include "common/store/protocol.h"
#include "orbisonic/engine/cplaydat.h"
#include "orbisonic/engine/run_sequence.h"
#include "orbisonic/movement/movement.h"
#include "orbisonic/playlist/play_list.h"
#include "orbisonic/transport/item_controls.h"
#include "orbisonic/transport/transport.h"

namespace orbi {

using namespace proto;

void Transport::Stop() {
  if (busy()) {
    if (!playStart_) {
      // A Stop while the channel files are prepared ends that run there;
      // any other sequence ends first.
      if (!cancelPreparing()) queued_ = Queued::Stop;
      return;
    }
    // A start is cut short.
    cancelStart();
  }
  run("Stop", [this](RunSequence& s) { stopAction(s); });
}

void Transport::stopAction(RunSequence& s) {
  s.expand("Stop", [this](RunSequence& sub) {
    swap(Picture::PlayIdle, Picture::PlayHot);
    swap(Picture::StopIdle, Picture::StopHot);
    if (st_.CdSourceOn) {
      cdStop(sub);
      return;
    }
    setPlayTag("STOP");
    StopDatFile();
    StopChain(sub);
    sub.step("Stop tail", [this] {
      hide(Picture::StopHot);
      view_.resetRoomCursor();
      movement_.ResetMovement();
      tmrLogo_.stop();
      if (st_.PauseBlinkOn) {
        if (engine_) engine_->PauseDatFile();
        tmrPouse_.stop();
        view_.setLedVisible(true);
        show(Picture::LogoKelvane);
        st_.PauseBlinkOn = false;
      }
      movement_.ResetMovement();
      ClearMeters();
      controls_.setBoxesEnabled(false);
      const int green = list_.firstNotIdle();
      st_.StartPlayFile = static_cast<std::int16_t>(green > 0 ? green : 1);
      view_.showLogoPanel();
      if (view_.ballTag() == kBallTagNotMove) {
        movement_.chooseTrack(0);
        movement_.chooseDimension(0);
        view_.setBallShown(true);
      }
    });
  });
}

}  // namespace orbi
