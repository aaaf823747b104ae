// The run's preparing step: the source planned at once (a file no decoder
// reads is refused before anything is touched), its format published, then
// the channel files written on the worker while the sequence waits.
#include <QString>

#include "common/store/protocol.h"
#include "orbisonic/engine/engine_run.h"
#include "orbisonic/engine/run_sequence.h"
#include "orbisonic/transport/preparing.h"
#include "orbisonic/transport/transport.h"

namespace orbi {

using namespace proto;

bool Transport::prepareSource(RunSequence& s) {
  const SourcePlan plan = PlanSource(st_.SourceFilePath);
  if (!plan.accepted) {
    ReportRefusedSource(plan);
    return false;
  }
  PublishPlan(store_, plan, st_.SourceSampleRate);
  if (!preparing_) preparing_ = std::make_unique<Preparing>();
  s.stepAsync("prepare the channel files", [this, plan](std::function<void(std::string)> done) {
    auto progress = [this](int percent) { setLed("          Loading . . . " + std::to_string(percent) + " %", 90); };
    preparing_->start(st_.SourceFilePath, plan, progress, [this, done](const ChannelFilesOutcome& o) {
      ReportChannelFiles(o);
      if (!o.cancelled) writeKey(keys::Status, kStatusWav);
      done(std::string());
    });
  });
  return true;
}

bool Transport::prepared() const { return preparing_ && preparing_->outcome().ok; }

bool Transport::cancelPreparing() {
  if (!preparing_ || !preparing_->running()) return false;
  preparing_->cancel();
  return true;
}

bool Transport::preparedItem(EngineRun& run) const {
  // A canonical WAV is described by its header, as it always was.
  if (!preparing_ || !preparing_->outcome().ok || preparing_->plan().canonical) return false;
  run.itemFrames = preparing_->outcome().frames;
  run.sampleRate = preparing_->plan().rate;
  return true;
}

}  // namespace orbi
