// RunSequence: named steps and waits run one after another on the owner's
// event loop, so a wait never freezes the window. Its end comes back as the
// finished() signal; cancel() stops it with no signal.
//
//   seq.step("Mode OFF", [&] { ... })
//      .waitMs("workers see OFF", 200)   // the call site says why it waits
//      .pollUntil("FOut.dat exists", 100, 10000, check, "no output")
//      .start();
//
// Time comes from a SequenceClock: QtSequenceClock (a single-shot QTimer)
// by default, a virtual clock in tests. GUI thread only; nothing blocks.
#pragma once

#include <QObject>
#include <QString>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orbi {

// One pending timeout at a time; arm() replaces it. fire runs on the
// owner's thread, never inside arm().
class SequenceClock {
 public:
  virtual ~SequenceClock() = default;
  virtual std::int64_t nowMs() const = 0;
  virtual void arm(int ms, std::function<void()> fire) = 0;
  virtual void disarm() = 0;
};

// Needs a QCoreApplication whose event loop runs.
class QtSequenceClock final : public SequenceClock {
 public:
  QtSequenceClock();
  std::int64_t nowMs() const override { return since_.elapsed(); }
  void arm(int ms, std::function<void()> fire) override;
  void disarm() override;

 private:
  QTimer timer_;
  QElapsedTimer since_;
  std::function<void()> fire_;
};

// What a polled condition says.
struct PollResult {
  enum class State { Pending, Done, Failed };
  State state = State::Pending;
  std::string why;  // the failure text
  static PollResult pending() { return {}; }
  static PollResult done() { return {State::Done, {}}; }
  static PollResult failed(std::string why) { return {State::Failed, std::move(why)}; }
};

class RunSequence : public QObject {
  Q_OBJECT

 public:
  // nullptr: a QtSequenceClock.
  explicit RunSequence(std::unique_ptr<SequenceClock> clock = nullptr, QObject* parent = nullptr);
  ~RunSequence() override;

  // Building (before start()). Steps run in the order added.
  RunSequence& step(std::string name, std::function<void()> action);
  // A step that may fail: a non-empty result ends the sequence with it.
  RunSequence& stepOrFail(std::string name, std::function<std::string()> action);
  RunSequence& waitMs(std::string name, int ms);
  // Checks at once, then every everyMs, until the check is done or failed.
  // After limitMs: ends with timeoutText, or goes on when it is empty.
  RunSequence& pollUntil(std::string name, int everyMs, int limitMs, std::function<PollResult()> check,
                         std::string timeoutText);
  // A step that ends later: `begin` gets a callback to call once with "" (go
  // on) or a failure text. A call after cancel() or a restart is ignored;
  // the sequence goes on from the event loop, never inside the callback.
  RunSequence& stepAsync(std::string name, std::function<void(std::function<void(std::string)> done)> begin);
  // Decides its steps when it is reached: `build` adds steps (with the
  // builders above) that run right after it, before the steps that follow.
  // Lets a step's conditions see what the steps before it changed.
  RunSequence& expand(std::string name, std::function<void(RunSequence&)> build);

  // The first step runs from the event loop, never inside start(). A
  // running sequence starts over.
  void start();
  // Nothing more runs and finished() is not emitted.
  void cancel();
  bool running() const { return running_; }

  // The step running or last run, and the clock times at which each step
  // began (name, ms) since start(), for diagnostics and tests.
  const std::string& currentStep() const;
  struct Began {
    std::string name;
    std::int64_t atMs;
  };
  const std::vector<Began>& trace() const { return trace_; }
  SequenceClock& clock() { return *clock_; }

 signals:
  // ok, or the failure text. A receiver may deleteLater() the sequence.
  void finished(bool ok, const QString& why);

 private:
  enum class Kind { Action, Wait, Poll, Async, Expand };
  struct Step {
    std::string name;
    Kind kind = Kind::Action;
    std::function<std::string()> action;
    int ms = 0, everyMs = 0;
    std::function<PollResult()> check;
    std::string timeoutText;
    std::function<void(std::function<void(std::string)>)> begin;
    std::function<void(RunSequence&)> build;
  };
  RunSequence& add(Step s);
  void runFrom();
  void pollNow();
  void finish(bool ok, const std::string& why);

  std::unique_ptr<SequenceClock> clock_;
  std::vector<Step> steps_;
  std::vector<Began> trace_;
  std::size_t index_ = 0;
  std::size_t insertAt_ = static_cast<std::size_t>(-1);  // expand() adds here
  std::int64_t startMs_ = 0;
  std::int64_t pollDeadlineMs_ = 0;
  std::uint64_t generation_ = 0;  // bumped by start/cancel: stale timeouts see it
  bool running_ = false;
};

}  // namespace orbi
