// The transport: the run of a sequence. Stop is in transport_stop.cpp; what
// waits for a sequence's end, and a start cut short, in transport_intent.cpp.
#include "orbisonic/transport/transport.h"

#include <utility>

#include "common/report.h"
#include "common/store/protocol.h"
#include "orbisonic/engine/cplaydat.h"
#include "orbisonic/engine/run_sequence.h"
#include "orbisonic/mixer/route_mixer.h"
#include "orbisonic/movement/movement.h"
#include "orbisonic/playlist/play_list.h"
#include "orbisonic/transport/item_controls.h"
#include "orbisonic/transport/play_place.h"
#include "orbisonic/transport/preparing.h"
#include "orbisonic/transport/store_retry.h"

namespace orbi {

using namespace proto;

Transport::Transport(TransportView& view, EngineView& engineView, SharedSettings& store, PlayList& list,
                     SoundKnobs& knobs, ItemControls& controls, MovementDriver& movement, QObject* parent)
    : QObject(parent),
      view_(view),
      engineView_(engineView),
      store_(store),
      list_(list),
      knobs_(knobs),
      controls_(controls),
      movement_(movement) {
  tmrLogo_.setObjectName(QStringLiteral("TmrLogo"));
  tmrLogo_.setInterval(450);
  connect(&tmrLogo_, &QTimer::timeout, this, &Transport::tickLogo);
  tmrPouse_.setObjectName(QStringLiteral("TmrPouse"));
  tmrPouse_.setInterval(500);
  connect(&tmrPouse_, &QTimer::timeout, this, &Transport::tickPauseBlink);
  cdPanelTimer_.setObjectName(QStringLiteral("TimerUdateCDPlayer"));
  connect(&cdPanelTimer_, &QTimer::timeout, this, &Transport::tickCdPanel);
  // Empty choosers install the view's own boxes, so chooser_ and phxChooser_ hold a callable from
  // here on.
  setFileChooser({});
  setPlayListChooser({});
  setUpFaultWatch();
  setUpQuickWaits();
}

void Transport::setFileChooser(FileChooser chooser) {
  // An empty function is replaced, never stored: tests hand in their own chooser and clear it to
  // get the view's box back.
  if (!chooser) chooser = [this] { return view_.chooseWaveFiles(); };
  chooser_ = std::move(chooser);
}

void Transport::setPlayListChooser(PlayListChooser chooser) {
  if (!chooser) chooser = [this](bool save) { return view_.choosePlayListFile(save); };
  phxChooser_ = std::move(chooser);
}

Transport::~Transport() {
  // The sequence is cancelled before the members go, and the engine is released from the movement
  // driver while it still exists. The loop below then gives the view one showBusy(false) for each
  // count still held.
  if (seq_) seq_->cancel();
  if (engine_) movement_.releaseEngine();
  while (hourglass_ > 0) setHourglass(false);
}

void Transport::swap(Picture shown, Picture hidden) {
  show(shown);
  hide(hidden);
}

// Counted so that nested starts balance, and an off call at zero is dropped. Example: two on calls
// and three off calls leave the count at 0 and send the view two false, not three.
void Transport::setHourglass(bool on) {
  if (on) {
    ++hourglass_;
    view_.showBusy(true);
  } else if (hourglass_ > 0) {
    --hourglass_;
    view_.showBusy(false);
  }
}

// A finished sequence stays in seq_ until the next run, so running() decides this, not whether
// seq_ is set.
bool Transport::busy() const { return seq_ && seq_->running(); }

bool Transport::run(const std::string& name, Build build) {
  // Returns false without queueing anything; the public actions queue through queueWhenBusy before
  // they get here.
  if (busy()) return false;
  // The last sequence may be the one whose finished() runs this.
  if (seq_) seq_.release()->deleteLater();
  seq_ = std::make_unique<RunSequence>();
  seq_->expand(name, std::move(build));
  RunSequence* seq = seq_.get();
  // The raw pointer tells a late finished from an older sequence apart. That one still clears the
  // hourglass and emits sequenceEnded, but leaves the reset, playStart_ and the pending actions to
  // the current sequence.
  connect(seq, &RunSequence::finished, this, [this, seq](bool ok, const QString& why) {
    setHourglass(false);
    if (seq == seq_.get()) playStart_ = false;
    if (!ok && seq == seq_.get()) {
      // The run did not start: the keys are idle, nothing plays, the window
      // goes on.
      writeKey(keys::Mode, kOff);
      writeKey(keys::Play, kOff);
      writeKey(keys::CheackPause, kFalse);
      StopDatFile();
      endWorkersAfterMargin();
      st_.FilePlaybackActive = false;
      tmrLogo_.stop();
      setPlayTag("STOP");
      swap(Picture::PlayIdle, Picture::PlayHot);
      swap(Picture::StopIdle, Picture::StopHot);
      movement_.ResetMovement();
      clearLed();
      report("Orbisonic", why.toStdString(), BoxIcon::Exclamation);
    }
    emit sequenceEnded(ok, why);
    // runPending may start the next sequence from inside this handler and so replace seq_. That is
    // why an old sequence is deleted later rather than at once.
    if (seq == seq_.get()) runPending();
  });
  setHourglass(true);
  // Looks for a worker's failure while the run this may start goes on.
  faultWatch_.start();
  seq_->start();
  return true;
}

void Transport::ClearMeters() { view_.clearMeters(); }

}  // namespace orbi
