// The run steps' waits, each for what it stands for: the workers ended, a
// key read back, the playback released, files gone. Each is bounded by the
// length the protocol gives it and then goes on as the fixed wait did.
#include <QFile>
#include <QString>

#include "common/store/protocol.h"
#include "orbisonic/engine/cplaydat.h"
#include "orbisonic/engine/run_launcher.h"
#include "orbisonic/engine/run_sequence.h"
#include "orbisonic/transport/transport.h"

namespace orbi {

using namespace proto;

namespace {
// A look every 10 ms costs nothing beside the waits it shortens.
constexpr int kLookMs = 10;
// How often a file run's end is looked for between the title's ticks: the
// next item starts this much sooner than the title's 450 ms would let it.
constexpr int kEndLookMs = 40;

PollResult doneWhen(bool condition) { return condition ? PollResult::done() : PollResult::pending(); }
}  // namespace

void Transport::setUpQuickWaits() {
  endWatch_.setObjectName(QStringLiteral("EndWatch"));
  endWatch_.setInterval(kEndLookMs);
  connect(&endWatch_, &QTimer::timeout, this, [this] {
    // Only while the title runs: that is when its tick looks for the end.
    if (!tmrLogo_.isActive() || !st_.FilePlaybackActive) {
      endWatch_.stop();
      return;
    }
    checkEndOfRun();
  });
}

void Transport::watchEndOfRun() { endWatch_.start(); }

void Transport::waitWorkersGone(RunSequence& s, std::string name, int limitMs) {
  s.pollUntil(std::move(name), kLookMs, limitMs,
              [this] { return doneWhen(!(engine_ ? engine_->WorkersLeft() : RunLauncher::orphansLeft())); }, {});
}

void Transport::waitKeysRead(RunSequence& s, std::string name, int limitMs, KeyValues keys) {
  s.pollUntil(std::move(name), kLookMs, limitMs,
              [this, keys = std::move(keys)] {
                for (const auto& [key, value] : keys)
                  if (store_.read(key, "") != value) return PollResult::pending();
                return PollResult::done();
              },
              {});
}

void Transport::waitPlaybackReleased(RunSequence& s, std::string name, int limitMs) {
  s.pollUntil(std::move(name), kLookMs, limitMs, [this] { return doneWhen(!engine_ || !engine_->StreamBuffer()); },
              {});
}

void Transport::waitFilesGone(RunSequence& s, std::string name, int limitMs) {
  s.pollUntil(std::move(name), kLookMs, limitMs,
              [] {
                for (auto n : {kFileOut, kFileRecord, kFileRight, kFileLeft})
                  if (QFile::exists(QString::fromStdString(exchangePath(n)))) return PollResult::pending();
                return PollResult::done();
              },
              {});
}

}  // namespace orbi
