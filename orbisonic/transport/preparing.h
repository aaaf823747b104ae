// The channel files written on a worker thread (WriteChannelFiles), so the
// window keeps painting while a long file is converted. Progress and the
// end come back on the owner's thread. One preparation at a time.
#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "common/media/prepare.h"

namespace orbi {

class Preparing : public QObject {
  Q_OBJECT

 public:
  using Progress = std::function<void(int percent)>;
  using Done = std::function<void(const ChannelFilesOutcome&)>;
  // The channel files hold enough to start playing while the rest is written.
  using Ready = std::function<void()>;

  explicit Preparing(QObject* parent = nullptr);
  // Cancels a running preparation (its files are deleted) and waits for it.
  ~Preparing() override;

  // progress every 100 ms while it runs; done once, after the worker ended.
  void start(const std::string& path, const SourcePlan& plan, Progress progress, Done done);
  // The same, and ready once (before done, progress no more after it) when
  // the files hold readyFrames; not at all when done comes first.
  void start(const std::string& path, const SourcePlan& plan, Progress progress, Done done, Ready ready,
             std::int64_t readyFrames);
  // Ready was called and the worker still writes.
  bool growing() const { return running() && readied_; }
  // The worker stops at its next block and deletes the files; done still comes.
  void cancel();
  // Cancels and forgets the caller: for a run that is itself cancelled, whose
  // sequence may be gone before the worker ends. Progress stops too.
  void abandon();
  bool running() const { return worker_.joinable(); }

  // The last preparation's plan and outcome.
  const SourcePlan& plan() const { return plan_; }
  const ChannelFilesOutcome& outcome() const { return outcome_; }

 private:
  void ended();

  std::thread worker_;
  unsigned generation_ = 0;  // a report from an earlier start is stale
  PrepareControl control_;
  QTimer tick_;
  SourcePlan plan_;
  ChannelFilesOutcome outcome_;
  Progress progress_;
  Done done_;
  Ready ready_;
  std::int64_t readyFrames_ = 0;
  bool readied_ = false;
  int ticks_ = 0;
};

}  // namespace orbi
