#include "orbisonic/transport/preparing.h"

namespace orbi {

Preparing::Preparing(QObject* parent) : QObject(parent) {
  tick_.setInterval(100);
  connect(&tick_, &QTimer::timeout, this, [this] {
    if (progress_) progress_(control_.permille.load() / 10);
  });
}

Preparing::~Preparing() {
  control_.cancel = true;
  if (worker_.joinable()) worker_.join();
}

void Preparing::start(const std::string& path, const SourcePlan& plan, Progress progress, Done done) {
  if (worker_.joinable()) worker_.join();  // an ended worker whose report is still queued
  plan_ = plan;
  outcome_ = {};
  progress_ = std::move(progress);
  done_ = std::move(done);
  control_.cancel = false;
  control_.permille = 0;
  tick_.start();
  const unsigned generation = ++generation_;
  worker_ = std::thread([this, path, generation] {
    ChannelFilesOutcome o = WriteChannelFiles(path, plan_, control_);
    // Queued to this object: dropped if it is gone by then.
    QMetaObject::invokeMethod(this, [this, o, generation] {
      if (generation != generation_) return;
      outcome_ = o;
      ended();
    }, Qt::QueuedConnection);
  });
}

void Preparing::cancel() {
  if (worker_.joinable()) control_.cancel = true;
}

void Preparing::abandon() {
  cancel();
  done_ = {};
  progress_ = {};
  tick_.stop();
}

void Preparing::ended() {
  tick_.stop();
  if (worker_.joinable()) worker_.join();
  if (done_) {
    Done d = std::move(done_);
    done_ = {};
    d(outcome_);
  }
}

}  // namespace orbi
