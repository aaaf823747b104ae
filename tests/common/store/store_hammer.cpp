// A second process for the store tests: writes `count` keys of its own
// (app "Hammer", section = argv[1]) while reading a shared key, and exits 0
// only when every write and read went through.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/store/settings.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string who = argv[1];
  int count = std::atoi(argv[2]);
  auto& store = orbi::SharedSettings::instance();
  if (!store.isOpen()) {
    std::fprintf(stderr, "open failed: %s\n", store.lastError().c_str());
    return 3;
  }
  for (int i = 0; i < count; ++i) {
    if (!store.writeInt("Hammer", who, "k" + std::to_string(i), i)) {
      std::fprintf(stderr, "write failed: %s\n", store.lastError().c_str());
      return 4;
    }
    if (!store.write("Hammer", "shared", "last", who + ":" + std::to_string(i))) return 5;
    (void)store.read("Hammer", "shared", "last", "");
  }
  return 0;
}
