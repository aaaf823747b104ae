// A second process for the store tests: writes QT and QP `count` times,
// both to the round's number, in one transaction each ("together") or as
// two writes 2 ms apart ("apart"), resting 2 ms between rounds so that a
// reader polling meanwhile sees most rounds, also on a loaded machine or
// under the sanitizers; exits 0 when every write went through.
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "common/store/keys.h"
#include "common/store/settings.h"

constexpr auto kRest = std::chrono::milliseconds(2);

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const bool together = std::string_view(argv[1]) == "together";
  const int count = std::atoi(argv[2]);
  auto& store = orbi::SharedSettings::instance();
  if (!store.isOpen()) {
    std::fprintf(stderr, "open failed: %s\n", store.lastError().c_str());
    return 3;
  }
  for (int i = 0; i < count; ++i) {
    const std::string v = std::to_string(i);
    bool ok = false;
    if (together) {
      ok = store.writeMany({{orbi::keys::QT, v}, {orbi::keys::QP, v}});
    } else {
      // Apart, the half-changed pair stands as long as a whole one does, so
      // a reader that sees the rounds surely sees it too.
      ok = store.write(orbi::keys::QT, v);
      std::this_thread::sleep_for(kRest);
      ok = ok && store.write(orbi::keys::QP, v);
    }
    if (!ok) {
      std::fprintf(stderr, "write failed: %s\n", store.lastError().c_str());
      return 4;
    }
    std::this_thread::sleep_for(kRest);
  }
  return 0;
}
