// Runs that end by a fault rather than by the user: a worker that could not
// go on (WorkerError) and the sound server gone. Either stops the run as the
// Stop button does and says why in a box.
#include <QTimer>

#include "common/report.h"
#include "common/store/protocol.h"
#include "orbisonic/engine/cplaydat.h"
#include "orbisonic/transport/transport.h"

namespace orbi {

namespace {
// How often a run's worker failure is looked for; the store read is cheap.
constexpr int kFaultWatchMs = 250;
}  // namespace

void Transport::setUpFaultWatch() {
  faultWatch_.setObjectName(QStringLiteral("FaultWatch"));
  faultWatch_.setInterval(kFaultWatchMs);
  connect(&faultWatch_, &QTimer::timeout, this, [this] {
    // A start in progress finds a failed worker itself.
    if (busy()) return;
    // Nothing streams (no run, or it has stopped): an idle window does not
    // wake for this; the next sequence starts the watch again.
    if (!engine_ || !engine_->StreamBuffer()) {
      faultWatch_.stop();
      return;
    }
    endRunOnWorkerError();
  });
}

bool Transport::endRunOnWorkerError() {
  const std::string why = store_.read(keys::WorkerError, "");
  if (why.empty() || why == shownWorkerError_) {
    if (why.empty()) shownWorkerError_.clear();
    return false;
  }
  // Once, even when the key cannot be emptied (a locked store).
  shownWorkerError_ = why;
  writeKey(keys::WorkerError, "");
  endRunWithError("The run has stopped.\n" + why);
  return true;
}

void Transport::soundServerLost(const std::string& why) {
  if (!engine_) return;
  endRunWithError("The sound server went away, and the run has stopped.\n" + why +
                  "\nPlay starts a new run once the server is back.");
}

void Transport::endRunWithError(const std::string& text) {
  // Never from inside the engine's own call, and the box is modal: after
  // the caller has returned.
  QTimer::singleShot(0, this, [this, text] {
    Stop();
    report("Orbisonic", text, BoxIcon::Exclamation);
  });
}

}  // namespace orbi
