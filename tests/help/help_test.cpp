// The help program: its window, its guide, and the program file itself.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTextBrowser>
#include <chrono>
#include <string>
#include <thread>

#include "help/helpwindow.h"
#include "tests/support/testenv.h"

using namespace std::chrono_literals;

TEST(Help, WindowTitleAndGuide) {
  int argc = 1;
  char name[] = "help_test";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  orbi::help::HelpWindow window;
  window.show();
  QApplication::processEvents();
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Title of this help project"));
  const QString text = window.browser()->toPlainText();
  for (const char* topic : {"WAV files", "Microphone", "Line input", "CD", "Play", "Loop", "Eject",
                            "SPEED BALL", "RAD BALL", "HOR BALL", "VER BALL", "SOUND PITCH", "SOUND SPEED",
                            "Center", "HalfCircle", "Fix8H", "Fix8V", "Manual", "PingPongH", "PingPongV",
                            ".phx", "Delete", "Backspace", "Ctrl+A", "Scopewin"}) {
    EXPECT_TRUE(text.contains(QString::fromLatin1(topic))) << topic;
  }
}

TEST(Help, ProgramFileStartsAndStaysUp) {
  const std::string program = orbi::test::binDir() + "/Phonoplex _Help";
  ASSERT_EQ(::access(program.c_str(), X_OK), 0) << program;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  std::this_thread::sleep_for(1000ms);
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the help program ended on its own";
  ::kill(pid, SIGTERM);
  ::waitpid(pid, &status, 0);
}
