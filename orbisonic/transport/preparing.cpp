/*
 * Runs WriteChannelFiles on a worker thread and reports back on the GUI thread. A timer polls the
 * shared control counters to show progress and to fire the ready callback once enough frames
 * exist. The worker's outcome arrives as a queued call that stops the timer, joins the thread and
 * calls done once. A generation number lets only the latest start's outcome through, and the
 * destructor cancels and joins the worker.
 */
#include "orbisonic/transport/preparing.h"

namespace orbi {

namespace {
// Ready is looked for this often (the start waits on it); progress is
// shown every kProgressTicks of it.
constexpr int kTickMs = 10;
constexpr int kProgressTicks = 10;
}  // namespace

Preparing::Preparing(QObject* parent) : QObject(parent) {
  tick_.setInterval(kTickMs);
  connect(&tick_, &QTimer::timeout, this, [this] {
    // Ready fires once readyFrames_ are written. The callback is moved out and cleared first so it
    // runs once; progress stops and the tick slows to 100 ms.
    if (ready_ && control_.framesWritten.load() >= readyFrames_) {
      Ready r = std::move(ready_);
      ready_ = {};
      progress_ = {};
      readied_ = true;
      tick_.setInterval(100);
      r();
      return;
    }
    // With ready pending, the tick runs every 10 ms and progress shows every 10th tick, so every
    // 100 ms. A permille of 437 shows as 43 %.
    if (progress_ && ++ticks_ % (ready_ ? kProgressTicks : 1) == 0) progress_(control_.permille.load() / 10);
  });
}

Preparing::~Preparing() {
  // Cancel, then join, so the worker never outlives the fields it uses.
  control_.cancel = true;
  if (worker_.joinable()) worker_.join();
}

void Preparing::start(const std::string& path, const SourcePlan& plan, Progress progress, Done done) {
  start(path, plan, std::move(progress), std::move(done), {}, 0);
}

void Preparing::start(const std::string& path, const SourcePlan& plan, Progress progress, Done done, Ready ready,
                      std::int64_t readyFrames) {
  // Assigning over a joinable std::thread would call std::terminate, so the previous worker is
  // joined first.
  if (worker_.joinable()) worker_.join();  // an ended worker whose report is still queued
  plan_ = plan;
  outcome_ = {};
  progress_ = std::move(progress);
  done_ = std::move(done);
  ready_ = std::move(ready);
  readyFrames_ = readyFrames;
  readied_ = false;
  ticks_ = 0;
  control_.cancel = false;
  control_.permille = 0;
  control_.framesWritten = 0;
  tick_.start(ready_ ? kTickMs : kTickMs * kProgressTicks);
  // Taken before the worker starts; a report carrying an older generation is ignored.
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
  // Only raises the flag; WriteChannelFiles must notice it, and ended() still runs when it
  // returns.
  if (worker_.joinable()) control_.cancel = true;
}

void Preparing::abandon() {
  cancel();
  // Callbacks are dropped so a later outcome calls nothing.
  done_ = {};
  progress_ = {};
  ready_ = {};
  tick_.stop();
}

void Preparing::ended() {
  tick_.stop();
  ready_ = {};
  if (worker_.joinable()) worker_.join();
  if (done_) {
    // Moved out before the call so done runs once, even if it starts a new run.
    Done d = std::move(done_);
    done_ = {};
    d(outcome_);
  }
}

}  // namespace orbi
