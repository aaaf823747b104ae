// The player's settable properties and what the bus may do: Rate, Volume,
// Position and the Can… answers.
#include "orbisonic/mpris/mpris.h"

#include <algorithm>
#include <cmath>

#include "common/rounding.h"
#include "common/store/keys.h"
#include "common/store/number_text.h"
#include "common/store/settings.h"
#include "orbisonic/controls/knob.h"
#include "orbisonic/controls/sound_knobs.h"
#include "orbisonic/engine/cplaydat.h"
#include "orbisonic/playlist/play_list.h"
#include "orbisonic/transport/play_place.h"
#include "orbisonic/transport/transport.h"

namespace orbi {
namespace {

Knob& speedKnob(SoundKnobs& knobs) { return *knobs.knob(SoundKnobs::SoundSpeed); }

}  // namespace

// The knob's factor is a duration (2 = twice as long); Rate is a speed.
double Mpris::rate() const { return 1.0 / soundKnobFactor(speedKnob(knobs_).position()); }

void Mpris::setRate(double rate) {
  if (!std::isfinite(rate) || rate <= 0) return;
  Knob& knob = speedKnob(knobs_);
  const int position = std::clamp(roundToInt32(soundKnobPosition(1.0 / rate)), knob.minimum(), knob.maximum());
  // A turn that does not move the knob runs nothing, as with the mouse.
  if (position == knob.position()) return;
  knob.setPosition(position);
  knobs_.changed(SoundKnobs::SoundSpeed);
  poll();
}

double Mpris::minimumRate() const { return 1.0 / soundKnobFactor(speedKnob(knobs_).maximum()); }
double Mpris::maximumRate() const { return 1.0 / soundKnobFactor(speedKnob(knobs_).minimum()); }

void Mpris::setVolume(double volume) {
  if (std::isnan(volume)) return;
  // Never louder than the trajectory alone.
  const double v = std::clamp(volume, 0.0, 1.0);
  if (v != volume_) {
    volume_ = v;
    SharedSettings::instance().write(keys::MasterVolume, formatReal(v));
  }
  if (CPlayDat* engine = transport_.engine()) engine->setMasterGain(volume_);
  poll();
}

void Mpris::advancePosition() {
  const CPlayDat* e = transport_.engine();
  if (!playing() || !e || e->run().source != SourceKind::File || e->run().sampleRate <= 0) {
    positionEngine_ = nullptr;
    positionBytes_ = 0;
    positionUs_ = 0;
    return;
  }
  // The first two segments of a run are silence ahead of the file.
  const std::int64_t played = std::max<std::int64_t>(0, e->TotalBytesFed() - 2 * std::int64_t{e->NotifySize()});
  if (e != positionEngine_ || played < positionBytes_) {
    positionEngine_ = e;
    positionBytes_ = 0;
    positionUs_ = 0;
  }
  // 16-bit stereo output; what was played since the last look counts at
  // today's tempo (looks are at most a poll apart).
  const double seconds = static_cast<double>(played - positionBytes_) / 4.0 / e->run().sampleRate;
  positionUs_ += seconds / soundKnobFactor(speedKnob(knobs_).position()) * 1e6;
  positionBytes_ = played;
}

qlonglong Mpris::position() {
  advancePosition();
  // Once sought or looping, the place says where the run is.
  if (PlayPlace& place = transport_.place(); playing() && place.moved()) return std::llround(place.heardSeconds() * 1e6);
  return std::llround(positionUs_);
}

bool Mpris::canPlay() const {
  const RunState& t = transport_.state();
  if (t.WavSourceOn) return list_.count() > 0;
  return t.CdSourceOn || t.MicSourceOn || t.LineSourceOn;
}

bool Mpris::canPause() const {
  const RunState& t = transport_.state();
  return t.WavSourceOn || t.CdSourceOn;
}

bool Mpris::canGoNext() const { return canPause() && list_.count() > 0; }
bool Mpris::canGoPrevious() const { return canGoNext(); }

}  // namespace orbi
