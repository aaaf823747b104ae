// The help program: its window, its guide, and the program file itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QLocale>
#include <QTextBrowser>
#include <string>

#include "help/helpwindow.h"
#include "tests/support/process.h"
#include "tests/support/testenv.h"

TEST(Help, WindowTitleAndGuide) {
  int argc = 1;
  char name[] = "help_test";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  QLocale::setDefault(QLocale::c());  // the English guide, whatever the desktop's language
  orbi::help::HelpWindow window;
  window.show();
  QApplication::processEvents();
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Title of this help project"));
  const QString text = window.browser()->toPlainText();
  for (const char* topic : {"WAV files", "Microphone", "Line input", "CD", "Play", "Loop", "Eject",
                            "SPEED BALL", "RAD BALL", "HOR BALL", "VER BALL", "SOUND PITCH", "SOUND SPEED",
                            "Center", "HalfCircle", "Fix8H", "Fix8V", "Manual", "PingPongH", "PingPongV",
                            ".phx", "Delete", "Backspace", "Ctrl+A", "Scopewin", "Shift+Left"}) {
    EXPECT_TRUE(text.contains(QString::fromLatin1(topic))) << topic;
  }
  // A German desktop gets the German guide, under the same title.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  orbi::help::HelpWindow german;
  QLocale::setDefault(QLocale::c());
  EXPECT_EQ(german.windowTitle(), window.windowTitle());
  const QString deText = german.browser()->toPlainText();
  for (const char* topic : {"Benutzerhandbuch", "Wiedergabe", "BALLTEMPO", "TONHÖHE", "Umschalt+Tab", "Fix8H", ".phx", "Umschalt+Links"})
    EXPECT_TRUE(deText.contains(QString::fromUtf8(topic))) << topic;
}

TEST(Help, ProgramFileStartsAndStaysUp) {
  const std::string program = orbi::test::binDir() + "/Phonoplex _Help";
  ASSERT_EQ(::access(program.c_str(), X_OK), 0) << program;
  orbi::test::Process help(program);
  ASSERT_TRUE(help.started());
  // An end that must not come: a second is time enough to fail at start-up.
  EXPECT_FALSE(help.wait(1000).has_value()) << "the help program ended on its own";
  help.terminate();
  EXPECT_TRUE(help.wait(5000).has_value());
}
