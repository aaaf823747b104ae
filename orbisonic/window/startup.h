// The way from the start of Orbisonic to an idle main window: the private
// loading of the digital-readout font, the single-instance lock, the message
// boxes and the main window.
#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "common/report.h"
#include "orbisonic/window/command_line.h"

namespace orbi {

inline constexpr const char* kAppTitle = "Orbisonic";
// Set to "stderr" to have every message box written to stderr instead of
// shown (headless runs and tests of the real program).
inline constexpr const char* kEnvBoxes = "ORBISONIC_BOXES";

// The font file Digit.ttf of the application folder, loaded for this process
// only. Returns its family, or empty when the file is missing or unusable.
QString loadDigitFont();

// The "Missing Font" box texts.
inline constexpr const char* kMissingFontTitle = "Missing Font";
inline constexpr const char* kMissingFontText =
    "You must install the Digit font inorder to use the Orbisonic.\r\n"
    "The application's visual mode will not be optimized.";

// A per-user lock that proves no other Orbisonic runs. It is an flock() on
// a file in $XDG_RUNTIME_DIR (else the temporary folder), so the kernel drops
// it when the process ends in any way, also in a crash; a stale lock file is
// harmless. The descriptor is close-on-exec: worker programs do not inherit it.
class InstanceLock {
 public:
  static std::string path();
  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  // False when another process holds the lock. A lock file that cannot be
  // created does not stop the program (true).
  bool acquire();

 private:
  int fd_ = -1;
};

// Shows reports as message boxes above the (topmost) main window: plain ones
// titled with the application title, exclamation ones with their own title.
class BoxReporter final : public Reporter {
 public:
  void report(const Report& r) override;
};

// An information box (or stderr, see kEnvBoxes).
void showInformation(const std::string& title, const std::string& text);
bool boxesOnStderr();

// X11 repaints of this process go in the request stream, not through MIT-SHM:
// with shared memory, repainting an area flushed one frame before (the
// orbiting ball, the meters) waits for a round trip to the server, every
// frame. Construct before the QApplication and destroy once it exists: the
// variable it set is taken out again, so programs started from here keep the
// default. A value the user set is left alone.
class StreamedX11Paint {
 public:
  static constexpr const char* kVariable = "QT_XCB_NO_MITSHM";
  StreamedX11Paint();
  ~StreamedX11Paint();
  StreamedX11Paint(const StreamedX11Paint&) = delete;
  StreamedX11Paint& operator=(const StreamedX11Paint&) = delete;

 private:
  bool setHere_ = false;
};

// The files of a command line (CommandLine::files): every non-empty one made
// absolute against the current folder and cleaned, in order. Names that are
// not valid UTF-8 and files that do not exist are left out, all of them
// named in one report; the program goes on with the rest.
QStringList commandLineFiles(const std::vector<std::string>& args);

// The entry routine: font check, single instance (a second start hands its
// files to the running one and ends with 0, or shows the " already running"
// box and ends with 1), main window, files of the command line, event loop.
int runOrbisonic(const CommandLine& commandLine);

}  // namespace orbi
