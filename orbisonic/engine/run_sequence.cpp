/*
 * Runs the built steps in order from clock callbacks. runFrom() walks Action and Expand steps at
 * once and hands off at each Wait, Poll or Async step, which arm the clock and resume through
 * runFrom() or pollNow(). Every callback captures the generation it was made under, and start()
 * and cancel() bump it, so a timeout or answer left from an earlier run does nothing. finish() is
 * the one place finished() is emitted.
 */
#include "orbisonic/engine/run_sequence.h"

#include <algorithm>
#include <memory>

namespace orbi {

QtSequenceClock::QtSequenceClock() {
  since_.start();
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    // fire may arm again: take it out first.
    auto fire = std::move(fire_);
    // A moved-from std::function is left in an unspecified state, so it is cleared here before
    // fire may arm a new one.
    fire_ = nullptr;
    if (fire) fire();
  });
}

void QtSequenceClock::arm(int ms, std::function<void()> fire) {
  fire_ = std::move(fire);
  // A negative delay fires as soon as the event loop runs.
  timer_.start(std::max(0, ms));
}

void QtSequenceClock::disarm() {
  timer_.stop();
  fire_ = nullptr;
}

RunSequence::RunSequence(std::unique_ptr<SequenceClock> clock, QObject* parent)
    : QObject(parent), clock_(clock ? std::move(clock) : std::make_unique<QtSequenceClock>()) {}

// Drops a pending timeout, whose closure points at this sequence.
RunSequence::~RunSequence() { clock_->disarm(); }

RunSequence& RunSequence::add(Step s) {
  // Set only while an Expand step's build runs: each added step goes after the one added before
  // it, so the built steps keep their order right after the Expand step.
  if (insertAt_ != static_cast<std::size_t>(-1)) {
    steps_.insert(steps_.begin() + static_cast<std::ptrdiff_t>(insertAt_++), std::move(s));
  } else {
    steps_.push_back(std::move(s));
  }
  return *this;
}

RunSequence& RunSequence::stepAsync(std::string name,
                                    std::function<void(std::function<void(std::string)> done)> begin) {
  Step s;
  s.name = std::move(name);
  s.kind = Kind::Async;
  s.begin = std::move(begin);
  return add(std::move(s));
}

RunSequence& RunSequence::expand(std::string name, std::function<void(RunSequence&)> build) {
  Step s;
  s.name = std::move(name);
  s.kind = Kind::Expand;
  s.build = std::move(build);
  return add(std::move(s));
}

RunSequence& RunSequence::step(std::string name, std::function<void()> action) {
  return stepOrFail(std::move(name), [a = std::move(action)] {
    a();
    return std::string();
  });
}

RunSequence& RunSequence::stepOrFail(std::string name, std::function<std::string()> action) {
  Step s;
  s.name = std::move(name);
  s.action = std::move(action);
  return add(std::move(s));
}

RunSequence& RunSequence::waitMs(std::string name, int ms) {
  Step s;
  s.name = std::move(name);
  s.kind = Kind::Wait;
  s.ms = ms;
  return add(std::move(s));
}

RunSequence& RunSequence::pollUntil(std::string name, int everyMs, int limitMs, std::function<PollResult()> check,
                                    std::string timeoutText) {
  Step s;
  s.name = std::move(name);
  s.kind = Kind::Poll;
  s.everyMs = std::max(1, everyMs);
  s.ms = limitMs;
  s.check = std::move(check);
  s.timeoutText = std::move(timeoutText);
  return add(std::move(s));
}

void RunSequence::start() {
  // Closures armed by an earlier start see a changed generation and return.
  ++generation_;
  running_ = true;
  index_ = 0;
  trace_.clear();
  startMs_ = clock_->nowMs();
  clock_->arm(0, [this] { runFrom(); });
}

void RunSequence::cancel() {
  ++generation_;
  running_ = false;
  clock_->disarm();
}

const std::string& RunSequence::currentStep() const {
  static const std::string none;
  return trace_.empty() ? none : trace_.back().name;
}

void RunSequence::runFrom() {
  const auto gen = generation_;
  while (index_ < steps_.size()) {
    const Step& s = steps_[index_];
    trace_.push_back({s.name, clock_->nowMs() - startMs_});
    switch (s.kind) {
      case Kind::Action: {
        const std::string why = s.action();
        if (gen != generation_) return;  // cancelled or restarted by the step
        if (!why.empty()) return finish(false, why);
        ++index_;
        break;
      }
      case Kind::Wait:
        ++index_;
        clock_->arm(s.ms, [this] { runFrom(); });
        return;
      case Kind::Poll:
        // The deadline is fixed once, when the step is reached; pollNow() re-arms against it.
        pollDeadlineMs_ = clock_->nowMs() + s.ms;
        return pollNow();
      case Kind::Async: {
        auto begin = s.begin;  // the step may outlive nothing it holds
        // Shared with the callback, so a second call of it is ignored.
        auto answered = std::make_shared<bool>(false);
        begin([this, gen, answered](std::string why) {
          if (*answered || gen != generation_) return;
          *answered = true;
          // Going on through a zero timeout keeps the rest of the sequence out of the callback's
          // own call stack.
          clock_->arm(0, [this, gen, why = std::move(why)] {
            if (gen != generation_) return;
            if (!why.empty()) return finish(false, why);
            ++index_;
            runFrom();
          });
        });
        return;
      }
      case Kind::Expand: {
        auto build = s.build;  // adding steps moves steps_
        insertAt_ = index_ + 1;
        build(*this);
        insertAt_ = static_cast<std::size_t>(-1);
        // build may have cancelled or restarted the sequence.
        if (gen != generation_) return;
        ++index_;
        break;
      }
    }
  }
  finish(true, {});
}

void RunSequence::pollNow() {
  const auto gen = generation_;
  const Step& s = steps_[index_];
  const PollResult r = s.check();
  if (gen != generation_) return;
  if (r.state == PollResult::State::Failed) return finish(false, r.why);
  const std::int64_t now = clock_->nowMs();
  if (r.state == PollResult::State::Pending && now < pollDeadlineMs_) {
    // For example, every 10 and limit 25 checks at 0, 10 and 20, then after min(10, 5) at 25, so
    // the last check lands on the deadline.
    clock_->arm(static_cast<int>(std::min<std::int64_t>(s.everyMs, pollDeadlineMs_ - now)), [this] { pollNow(); });
    return;
  }
  // Still pending at the deadline with no timeout text: the step counts as passed.
  if (r.state == PollResult::State::Pending && !s.timeoutText.empty()) return finish(false, s.timeoutText);
  ++index_;
  runFrom();
}

void RunSequence::finish(bool ok, const std::string& why) {
  running_ = false;
  clock_->disarm();
  // Emitted last, after the clock is disarmed: a receiver may deleteLater() the sequence or start
  // it again.
  emit finished(ok, QString::fromStdString(why));
}

}  // namespace orbi
