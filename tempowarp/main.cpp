// Tempowarp: the speed and pitch worker. No arguments; everything comes from
// the store and the exchange files of the application folder.
#include <csignal>
#include <string>

#include "common/store/protocol.h"
#include "common/report.h"
#include "common/store/settings.h"
#include "tempowarp/run_loops.h"

namespace {
void onSignal(int) { orbi::g_stopRequested.store(true); }
}  // namespace

int main() {
  using namespace orbi;
  StderrReporter stderrReporter("Tempowarp");
  setReporter(&stderrReporter);

  // A terminated worker still ends cleanly: files closed, EndAnal written.
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  auto& store = SharedSettings::instance();
  if (!store.isOpen())
    report("Cannot open the settings store " + store.path() + ": " + store.lastError());

  const std::string status = store.read(proto::kAppKelvane, proto::kSecPhonoplex, proto::kStatus, "");
  int rc = kExitOk;
  if (status == proto::kStatusWav)
    rc = RunFileLoop(store);
  else if (status == proto::kStatusMic)
    rc = RunLiveLoop(store);

  store.write(proto::kAppKelvane, proto::kSecSpeed, proto::kEndAnal, proto::kEndAnalDone);
  return rc;
}
