/*
 * Holds and releases an engine's device notifications. take creates the device event, points the
 * device at the sink and, when a Qt application exists and the device gives a descriptor, adds a
 * socket notifier that runs `ready`. drop undoes all three.
 */
#include "orbisonic/engine/device_events.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <utility>

namespace orbi {

void DeviceEvents::dropNotifier() {
  if (!notifier_) return;
  // May run inside the notifier's own signal: delete it later.
  notifier_->setEnabled(false);
  notifier_->deleteLater();
  notifier_ = nullptr;
}

void DeviceEvents::take(sound::Device* device, sound::EventSink& sink, std::function<void()> ready) {
  // Any notifier held so far goes first, so one notifier at most watches the descriptor.
  dropNotifier();
  if (!device) return;
  eventId_ = device->createEvent();
  device->setEventSink(&sink);
  if (QCoreApplication::instance() && device->notifyFd() >= 0) {
    notifier_ = new QSocketNotifier(device->notifyFd(), QSocketNotifier::Read);
    // The notifier is the connection's context object, so the connection ends when the notifier is
    // deleted.
    QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [ready = std::move(ready)] { ready(); });
  }
}

void DeviceEvents::drop(sound::Device* device) {
  dropNotifier();
  if (device) {
    if (eventId_) device->destroyEvent(eventId_);
    device->setEventSink(nullptr);
  }
  // Reset even without a device, so eventId() reports none held.
  eventId_ = 0;
}

}  // namespace orbi
