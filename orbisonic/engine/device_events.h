// DeviceEvents: the engine's hold on its device's notifications: the one
// event its ring's positions signal, the sink they go to and, when a Qt
// application exists, the socket notifier that dispatches them from the
// event loop. GUI thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/sound/device.h"

class QSocketNotifier;

namespace orbi {

class DeviceEvents {
 public:
  // Takes `device`'s notifications for `sink`: a new event, and a notifier
  // that runs `ready` when they wait. Without a device only the notifier
  // held so far goes.
  void take(sound::Device* device, sound::EventSink& sink, std::function<void()> ready);
  // Drops them: the notifier, the event and the sink (on `device`, if any).
  void drop(sound::Device* device);
  // 0 when none is held.
  std::int32_t eventId() const { return eventId_; }

 private:
  void dropNotifier();

  QSocketNotifier* notifier_ = nullptr;
  std::int32_t eventId_ = 0;
};

}  // namespace orbi
