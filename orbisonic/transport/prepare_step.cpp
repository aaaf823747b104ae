// The run's preparing step: the source planned at once (a file no decoder
// reads is refused before anything is touched), its format published, then
// the channel files written on the worker while the sequence waits.
#include <QString>
#include <algorithm>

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
    // The run goes on once the files hold a start (ready); Tempowarp waits
    // for the rest while the key says they still grow.
    writeKey(keys::ChannelFilesGrowing, kTrue);
    preparing_->start(
        st_.SourceFilePath, plan, progress,
        [this, done](const ChannelFilesOutcome& o) {
          writeKey(keys::ChannelFilesGrowing, kFalse);
          ReportChannelFiles(o);
          if (!o.cancelled) writeKey(keys::Status, kStatusWav);
          done(std::string());  // ignored once ready has answered
          // A file found cut short while it already plays: its run ends.
          if (!o.ok && !o.cancelled && st_.FilePlaybackActive) Stop();
        },
        [done] { done(std::string()); }, startFrames(plan));
  });
  return true;
}

std::int64_t Transport::startFrames(const SourcePlan& plan) {
  // A second of sound: written within milliseconds, and far ahead of a
  // playback that the rest, written many times faster, never catches up.
  return std::max<std::int64_t>(plan.rate, 1);
}

bool Transport::prepared() const { return preparing_ && (preparing_->outcome().ok || preparing_->growing()); }

bool Transport::cancelPreparing() {
  if (!preparing_ || !preparing_->running() || preparing_->growing()) return false;
  preparing_->cancel();
  return true;
}

void Transport::stopPreparing() {
  if (preparing_) preparing_->cancel();
}

bool Transport::preparedItem(EngineRun& run) const {
  // A canonical WAV is described by its header, as it always was.
  if (!prepared() || preparing_->plan().canonical) return false;
  const SourcePlan& plan = preparing_->plan();
  // Still written: the length the conversion gives.
  run.itemFrames = preparing_->outcome().ok ? preparing_->outcome().frames
                   : plan.sourceRate > 0 ? plan.sourceFrames * plan.rate / plan.sourceRate
                                         : 0;
  run.sampleRate = preparing_->plan().rate;
  return true;
}

}  // namespace orbi
