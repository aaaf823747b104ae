// The server's mixer is the default; tests may swap in another.
#include "platform/mixer/mixer.h"
#include "platform/mixer/pulse/pulse_mixer.h"

namespace orbi::mixer {
namespace {
MixerSystemFactory& factory() {
  static MixerSystemFactory f;
  return f;
}
}  // namespace

std::unique_ptr<MixerSystem> openMixerSystem(CaptureSelected onCaptureSelected) {
  if (factory()) return factory()(std::move(onCaptureSelected));
  return openPulseMixerSystem("Orbisonic mixer", std::move(onCaptureSelected));
}

void setMixerSystemFactoryForTesting(MixerSystemFactory f) { factory() = std::move(f); }

}  // namespace orbi::mixer
