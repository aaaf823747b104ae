// The window's texts: in the C locale every shown text is exactly the
// English one; with the German catalog every tool tip and caption of the
// layout has its translation, and box lines built around names are
// translated by their patterns with the names kept. Built into
// window_screen_test.
#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

#include "orbisonic/window/layout.h"
#include "orbisonic/window/texts.h"

namespace orbi {
namespace {

QCoreApplication& app() {
  static int argc = 1;
  static char name[] = "texts_test";
  static char* argv[] = {name, nullptr};
  static auto* a = QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
  return *a;
}

TEST(TextsTest, PatternsTakeTheirPartsAndNothingElse) {
  QStringList parts;
  ASSERT_TRUE(texts::matchPattern(QStringLiteral("The play list %1 could not be read:"),
                                  QStringLiteral("The play list /tmp/a b.phx could not be read:"), &parts));
  EXPECT_EQ(parts, QStringList{QStringLiteral("/tmp/a b.phx")});
  EXPECT_FALSE(texts::matchPattern(QStringLiteral("The play list %1 could not be read:"),
                                   QStringLiteral("The play list could not be saved to x:"), &parts));
  EXPECT_FALSE(texts::matchPattern(QStringLiteral("Select file"), QStringLiteral("Select file"), &parts))
      << "a text without parts is no pattern";
  ASSERT_TRUE(texts::matchPattern(QStringLiteral("%1%"), QStringLiteral("42%"), &parts));
  EXPECT_EQ(parts, QStringList{QStringLiteral("42")});
}

TEST(TextsTest, WithoutACatalogEveryTextStaysByteForByte) {
  app();
  for (const char* text : {"Incorrect chunk size information in RIFF file. ", "Orbisonic already running",
                           "You must install the Digit font inorder to use the Orbisonic.\r\nThe application's "
                           "visual mode will not be optimized.",
                           "The play list /x.phx could not be read:\nno such file", "42%", ""}) {
    EXPECT_EQ(texts::shown(texts::kReports, std::string(text)), QString::fromUtf8(text));
    EXPECT_EQ(texts::shown(texts::kWindow, std::string(text)), QString::fromUtf8(text));
  }
  for (const layout::Item& item : layout::mainWindow()) {
    if (item.toolTip) {
      EXPECT_EQ(texts::window(item.toolTip), QString::fromLatin1(item.toolTip));
    }
  }
}

TEST(TextsTest, TheGermanCatalogHasEveryTextOfTheWindow) {
  app();
  QTranslator german;
  ASSERT_TRUE(german.load(QStringLiteral(ORBI_GERMAN_QM))) << ORBI_GERMAN_QM;
  QCoreApplication::installTranslator(&german);
  for (const layout::Item& item : layout::mainWindow()) {
    if (!item.toolTip) continue;
    SCOPED_TRACE(item.toolTip);
    // In the catalog ("Pause" stays "Pause"), and what the window shows.
    EXPECT_FALSE(german.translate(texts::kWindow, item.toolTip).isEmpty());
    EXPECT_EQ(texts::window(item.toolTip), german.translate(texts::kWindow, item.toolTip));
  }
  EXPECT_EQ(texts::shown(texts::kReports, std::string("Orbisonic already running")),
            QStringLiteral("Orbisonic läuft bereits"));
  EXPECT_EQ(texts::shown(texts::kReports, std::string("The play list /x.phx could not be read:\nno such file")),
            QStringLiteral("Die Wiedergabeliste /x.phx konnte nicht gelesen werden:\nno such file"));
  EXPECT_EQ(texts::shown(texts::kWindow, std::string("42%")), QStringLiteral("42 %"));
  QCoreApplication::removeTranslator(&german);
}

}  // namespace
}  // namespace orbi
