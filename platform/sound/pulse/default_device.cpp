// The real backend is the default device; tests may swap in another.
#include "platform/sound/device.h"
#include "platform/sound/pulse/pulse_device.h"

namespace orbi::sound {
namespace {
DeviceFactory& factory() {
  static DeviceFactory f;
  return f;
}
}  // namespace

DsResult openDefaultDevice(std::unique_ptr<Device>* out) {
  if (factory()) return factory()(out);
  return openPulseDevice("Orbisonic", out);
}

void setDeviceFactoryForTesting(DeviceFactory f) { factory() = std::move(f); }

}  // namespace orbi::sound
