// orbisettings: read and write the shared settings store from a shell.
//   orbisettings get APP SECTION KEY [DEFAULT]
//   orbisettings set APP SECTION KEY VALUE
// Honours ORBISONIC_SETTINGS like every program of the system.
#include <cstdio>
#include <cstring>

#include "common/program_info.h"
#include "common/report.h"
#include "common/store/settings.h"

int main(int argc, char** argv) {
  if (orbi::answerInfoFlag(argc, argv, "orbisettings",
                           "reads and writes Orbisonic's settings store: orbisettings get APP SECTION KEY [DEFAULT]"
                           " | orbisettings set APP SECTION KEY VALUE"))
    return 0;
  orbi::StderrReporter reporter("orbisettings");
  orbi::setReporter(&reporter);
  auto& store = orbi::SharedSettings::instance();
  if (!store.isOpen()) {
    std::fprintf(stderr, "orbisettings: cannot open %s: %s\n", store.path().c_str(), store.lastError().c_str());
    return 1;
  }
  if (argc >= 5 && argc <= 6 && std::strcmp(argv[1], "get") == 0) {
    std::printf("%s\n", store.read(argv[2], argv[3], argv[4], argc == 6 ? argv[5] : "").c_str());
    return 0;
  }
  if (argc == 6 && std::strcmp(argv[1], "set") == 0) return store.write(argv[2], argv[3], argv[4], argv[5]) ? 0 : 1;
  std::fprintf(stderr, "usage: orbisettings get APP SECTION KEY [DEFAULT]\n       orbisettings set APP SECTION KEY VALUE\n");
  return 2;
}
