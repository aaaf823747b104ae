#include "common/posix.h"
#include "common/program_info.h"
#include "orbisonic/window/startup.h"

int main(int argc, char** argv) {
  if (orbi::answerInfoFlag(argc, argv, "Orbisonic",
                           "plays WAV files, a CD or the microphone as sound moving around your head; "
                           "Orbisonic [FILE.wav|FILE.phx]..."))
    return 0;
  orbi::preferX11OnWayland();  // it places itself and the strip, which Wayland forbids
  return orbi::runOrbisonic(argc, argv);
}
