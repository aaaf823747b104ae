// Tempowarp: the speed and pitch worker. No arguments; everything comes from
// the store and the exchange files of the application folder.
#include <csignal>
#include <string>

#include "common/parent_watch.h"
#include "common/program_info.h"
#include "common/store/protocol.h"
#include "common/report.h"
#include "common/store/settings.h"
#include "tempowarp/run_loops.h"

namespace {
void onSignal(int) { orbi::g_stopRequested.store(true); }
}  // namespace

int main(int argc, char** argv) {
  using namespace orbi;
  if (answerInfoFlag(argc, argv, "Tempowarp",
                     "the speed and pitch worker Orbisonic starts for each run (no options; reads the settings store)"))
    return 0;
  StderrReporter stderrReporter("Tempowarp");
  setReporter(&stderrReporter);

  // A terminated worker still ends cleanly: files closed, EndAnal written.
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  // A file size limit is a write error to report, not a reason to dump core.
  std::signal(SIGXFSZ, SIG_IGN);
  // After the handler, so a parent already gone ends this run cleanly too.
  endWithParent();

  auto& store = SharedSettings::instance();
  if (!store.isOpen())
    report("Cannot open the settings store " + store.path() + ": " + store.lastError());

  const std::string status = store.read(keys::Status, "");
  int rc = kExitOk;
  if (status == proto::kStatusWav)
    rc = RunFileLoop(store);
  else if (status == proto::kStatusMic)
    rc = RunLiveLoop(store);

  store.write(keys::EndAnal, proto::kEndAnalDone);
  return rc;
}
