/*
 * Implements the test mixer over a SimState that flattens each device's description into one list
 * of controls per device at construction. Control IDs are positions in that list, taken
 * destination by destination, with a destination's own controls before its sources' controls.
 * SimMixerSystem and every SimMixerDevice share the state, so values set through one device are
 * seen by later opens and by the test, and every accepted set is appended to the log.
 */
#include "platform/mixer/simulated/simulated_mixer.h"

namespace orbi::mixer {

SimState::SimState(std::vector<SimDevice> devices) : devices_(std::move(devices)) {
  for (const auto& dev : devices_) {
    std::vector<Control> controls;
    // Example: destination 0 with one control and a source with two, then destination 1 with one
    // control, gives control IDs 0, 1, 2 and 3.
    for (std::uint32_t d = 0; d < dev.destinations.size(); ++d) {
      const auto& dst = dev.destinations[d];
      // Each control's current values start as a copy of the described ones; desc keeps the
      // initial values.
      for (const auto& c : dst.controls) controls.push_back({destinationLineId(d), dst.name, c, c.values});
      for (std::uint32_t s = 0; s < dst.sources.size(); ++s)
        for (const auto& c : dst.sources[s].controls)
          controls.push_back({sourceLineId(d, s), dst.sources[s].name, c, c.values});
    }
    controls_.push_back(std::move(controls));
  }
}

std::vector<std::uint32_t> SimState::values(std::uint32_t device, std::uint32_t lineId, std::uint32_t type) const {
  // at() throws std::out_of_range for a device index past the end; when a line has several
  // controls of that type, the first one wins.
  for (const auto& c : controls_.at(device))
    if (c.lineId == lineId && c.desc.type == type) return c.values;
  return {};
}

class SimMixerDevice final : public MixerDevice {
 public:
  SimMixerDevice(std::shared_ptr<SimState> state, std::uint32_t index) : state_(std::move(state)), index_(index) {}

  DeviceCaps caps() const override {
    DeviceCaps c;
    c.manufacturerId = 1;
    // Each device's product ID is 100 plus its index, so devices can be told apart.
    c.productId = static_cast<std::uint16_t>(100 + index_);
    c.driverVersion = 0x0100;
    c.productName = dev().productName;
    c.destinations = static_cast<std::uint32_t>(dev().destinations.size());
    return c;
  }

  MmResult destination(std::uint32_t index, LineInfo* out) override {
    if (index >= dev().destinations.size()) return kMmInvalidParam;
    const auto& d = dev().destinations[index];
    *out = {};
    out->lineId = destinationLineId(index);
    out->destination = index;
    out->componentType = d.componentType;
    out->connections = static_cast<std::uint32_t>(d.sources.size());
    out->name = d.name;
    out->shortName = d.name.substr(0, 16);
    return kMmOk;
  }

  MmResult source(std::uint32_t destination, std::uint32_t source, LineInfo* out) override {
    if (destination >= dev().destinations.size()) return kMmInvalidParam;
    const auto& d = dev().destinations[destination];
    if (source >= d.sources.size()) return kMmInvalidParam;
    *out = {};
    out->lineId = sourceLineId(destination, source);
    out->destination = destination;
    out->source = source;
    out->componentType = d.sources[source].componentType;
    out->name = d.sources[source].name;
    out->shortName = out->name.substr(0, 16);
    return kMmOk;
  }

  MmResult lineControls(std::uint32_t lineId, std::vector<ControlInfo>* out) override {
    if (!lineExists(lineId)) return kMixErrInvalidLine;
    out->clear();
    const auto& controls = state_->controls_[index_];
    for (std::uint32_t id = 0; id < controls.size(); ++id) {
      const auto& c = controls[id];
      if (c.lineId != lineId) continue;
      ControlInfo info;
      info.controlId = id;
      info.type = c.desc.type;
      // The item count comes from itemSources alone, so a control without them reports 0 items
      // whatever its number of values.
      info.items = static_cast<std::uint32_t>(c.desc.itemSources.size());
      info.minimum = c.desc.minimum;
      info.maximum = c.desc.maximum;
      out->push_back(info);
    }
    return kMmOk;
  }

  MmResult listItems(std::uint32_t controlId, std::vector<ListItem>* out) override {
    const auto* c = control(controlId);
    if (!c) return kMixErrInvalidControl;
    out->clear();
    // A list control's items are sources of the control's own destination, whose index sits in the
    // low 16 bits of its line ID.
    const std::uint32_t d = c->lineId & 0xFFFFu;
    for (std::uint32_t s : c->desc.itemSources) {
      const auto& srcs = dev().destinations[d].sources;
      // An item index past the destination's sources still gets a line ID, but its text is empty.
      out->push_back({sourceLineId(d, s), s < srcs.size() ? srcs[s].name : std::string()});
    }
    return kMmOk;
  }

  MmResult getValues(std::uint32_t controlId, std::vector<std::uint32_t>* out) override {
    const auto* c = control(controlId);
    if (!c) return kMixErrInvalidControl;
    *out = c->values;
    return kMmOk;
  }

  MmResult setValues(std::uint32_t controlId, const std::vector<std::uint32_t>& values) override {
    auto* c = control(controlId);
    if (!c) return kMixErrInvalidControl;
    // The count must match the current values; for example, a three-item list takes exactly three
    // values.
    if (values.size() != c->values.size()) return kMmInvalidParam;
    c->values = values;
    // Only accepted sets are logged, with the values exactly as passed.
    state_->sets_.push_back({index_, c->lineId, c->lineName, c->desc.type, values});
    return kMmOk;
  }

 private:
  const SimDevice& dev() const { return state_->devices_[index_]; }
  SimState::Control* control(std::uint32_t id) {
    auto& controls = state_->controls_[index_];
    return id < controls.size() ? &controls[id] : nullptr;
  }
  bool lineExists(std::uint32_t lineId) const {
    const std::uint32_t d = lineId & 0xFFFFu;
    if (d >= dev().destinations.size()) return false;
    // Destination IDs have 0xFFFF in their high half; any other ID is a source ID whose high half
    // is the source index.
    if ((lineId & 0xFFFF0000u) == 0xFFFF0000u) return true;
    return (lineId >> 16) < dev().destinations[d].sources.size();
  }

  std::shared_ptr<SimState> state_;
  std::uint32_t index_;
};

class SimMixerSystem final : public MixerSystem {
 public:
  explicit SimMixerSystem(std::shared_ptr<SimState> state) : state_(std::move(state)) {}
  std::uint32_t deviceCount() const override { return static_cast<std::uint32_t>(state_->devices_.size()); }
  MmResult mixerId(std::uint32_t id, std::uint32_t, std::uint32_t* index) const override {
    // Every object type maps the id straight to the device index.
    if (id >= deviceCount()) return kMmBadDeviceId;
    *index = id;
    return kMmOk;
  }
  MmResult open(std::uint32_t index, std::unique_ptr<MixerDevice>* out) override {
    if (index >= deviceCount()) return kMmBadDeviceId;
    // Counts opens so a test can check how often devices were opened.
    ++state_->opens_;
    *out = std::make_unique<SimMixerDevice>(state_, index);
    return kMmOk;
  }

 private:
  std::shared_ptr<SimState> state_;
};

std::unique_ptr<MixerSystem> makeSimulatedMixerSystem(std::shared_ptr<SimState> state) {
  return std::make_unique<SimMixerSystem>(std::move(state));
}

}  // namespace orbi::mixer
