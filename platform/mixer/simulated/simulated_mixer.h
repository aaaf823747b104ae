// A mixer device for tests, built from a description. It keeps its control
// values across opens (in the shared state) and logs every set it receives,
// in order, so a test can check what was changed and when.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/mixer/mixer.h"

namespace orbi::mixer {

struct SimControl {
  std::uint32_t type = kCtlVolume;
  std::int64_t minimum = 0;
  std::int64_t maximum = 65535;
  // Initial values: one per item for a list control, else one.
  std::vector<std::uint32_t> values{0};
  // List controls: the items, as source indices of the same destination.
  std::vector<std::uint32_t> itemSources;
};

struct SimLine {
  std::uint32_t componentType = kSrcAuxiliary;
  std::string name;
  std::vector<SimControl> controls;
};

struct SimDestination {
  std::uint32_t componentType = kDstSpeakers;
  std::string name;
  std::vector<SimLine> sources;
  std::vector<SimControl> controls;
};

struct SimDevice {
  std::string productName = "Simulated mixer";
  std::vector<SimDestination> destinations;
};

// One set received by a simulated device.
struct SimSet {
  std::uint32_t device = 0;
  std::uint32_t lineId = 0;
  std::string lineName;
  std::uint32_t controlType = 0;
  std::vector<std::uint32_t> values;
};

// The devices' current values and the log, shared by the system, its
// devices and the test.
class SimState {
 public:
  explicit SimState(std::vector<SimDevice> devices);
  const std::vector<SimSet>& sets() const { return sets_; }
  void clearSets() { sets_.clear(); }
  // Current values of the first control of `type` on a line ({} if none).
  std::vector<std::uint32_t> values(std::uint32_t device, std::uint32_t lineId, std::uint32_t type) const;
  std::uint32_t opens() const { return opens_; }

 private:
  friend class SimMixerDevice;
  friend class SimMixerSystem;
  struct Control {
    std::uint32_t lineId;
    std::string lineName;
    SimControl desc;
    std::vector<std::uint32_t> values;
  };
  std::vector<SimDevice> devices_;
  std::vector<std::vector<Control>> controls_;  // per device, control ID = index
  std::vector<SimSet> sets_;
  std::uint32_t opens_ = 0;
};

// The mixer system over the state's devices (mixer IDs of wave devices and
// handles are the device index).
std::unique_ptr<MixerSystem> makeSimulatedMixerSystem(std::shared_ptr<SimState> state);

}  // namespace orbi::mixer
