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

// Made at most once per process: the statics keep argc and argv alive as long as the application
// object, which Qt requires, and an application another test already created is reused instead of
// a second one being made.
QCoreApplication& app() {
  static int argc = 1;
  static char name[] = "texts_test";
  static char* argv[] = {name, nullptr};
  static auto* a = QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
  return *a;
}

// matchPattern fills parts with what %1 covered: a path with a space is taken whole, a text whose
// fixed words differ fails, and in "%1%" the trailing percent is literal, so "42%" yields "42".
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

// With no translator installed, shown in both contexts and window must return the input unchanged,
// including the empty string, a CR LF line break and a text with a % sign.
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
      // Tool tips are plain char strings, read here as Latin-1.
      EXPECT_EQ(texts::window(item.toolTip), QString::fromLatin1(item.toolTip));
    }
  }
}

TEST(TextsTest, TheGermanCatalogHasEveryTextOfTheWindow) {
  app();
  QTranslator german;
  // The catalog path comes from the ORBI_GERMAN_QM macro and is printed if loading fails.
  ASSERT_TRUE(german.load(QStringLiteral(ORBI_GERMAN_QM))) << ORBI_GERMAN_QM;
  QCoreApplication::installTranslator(&german);
  for (const layout::Item& item : layout::mainWindow()) {
    if (!item.toolTip) continue;
    SCOPED_TRACE(item.toolTip);
    // In the catalog ("Pause" stays "Pause"), and what the window shows.
    EXPECT_FALSE(german.translate(texts::kWindow, item.toolTip).isEmpty());
    // window must give exactly the catalog's kWindow translation, so a tool tip looked up in
    // another context or left untranslated is caught.
    EXPECT_EQ(texts::window(item.toolTip), german.translate(texts::kWindow, item.toolTip));
  }
  EXPECT_EQ(texts::shown(texts::kReports, std::string("Orbisonic already running")),
            QStringLiteral("Orbisonic läuft bereits"));
  EXPECT_EQ(texts::shown(texts::kReports, std::string("The play list /x.phx could not be read:\nno such file")),
            QStringLiteral("Die Wiedergabeliste /x.phx konnte nicht gelesen werden:\nno such file"));
  // The number pattern "%1%" is translated to "%1 %", so the number is kept and a space put before
  // the sign.
  EXPECT_EQ(texts::shown(texts::kWindow, std::string("42%")), QStringLiteral("42 %"));
  // Removed so the following tests run again without a catalog.
  QCoreApplication::removeTranslator(&german);
}

// Every pattern and box text of the table is in the catalog, and the boxes
// of runs that end by a fault, the effect and the reader read in German
// with their names and the programs' own words kept.
TEST(TextsTest, TheGermanCatalogHasEveryBoxText) {
  app();
  QTranslator german;
  ASSERT_TRUE(german.load(QStringLiteral(ORBI_GERMAN_QM))) << ORBI_GERMAN_QM;
  // Checked on the translator itself before it is installed: each source of the patterns table
  // must be in at least one of the two contexts.
  for (const char* source : texts::patterns()) {
    SCOPED_TRACE(source);
    EXPECT_FALSE(german.translate(texts::kReports, source).isEmpty() &&
                 german.translate(texts::kWindow, source).isEmpty());
  }
  QCoreApplication::installTranslator(&german);
  struct Case {
    const char* english;
    const char* german;
  } cases[] = {
      {"The run has stopped.\nTempowarp: Cannot write the output file /x/FOut.dat: No space left on device",
       "Die Wiedergabe wurde beendet.\nTempowarp: Die Ausgabedatei /x/FOut.dat kann nicht geschrieben werden: "
       "No space left on device"},
      {"The sound server went away, and the run has stopped.\nConnection terminated\nPlay starts a new run once "
       "the server is back.",
       "Der Soundserver ist nicht mehr erreichbar, die Wiedergabe wurde beendet.\nConnection terminated\nSobald "
       "der Server wieder da ist, startet „Wiedergabe“ eine neue Wiedergabe."},
      {"The 3D effect cannot use /a: b.sofa: cannot read the HRTF file /a: b.sofa (libmysofa error 2)\nThe run "
       "goes on without the effect.",
       "Der 3D-Effekt kann /a: b.sofa nicht verwenden: Die HRTF-Datei /a: b.sofa kann nicht gelesen werden "
       "(libmysofa-Fehler 2)\nDie Wiedergabe läuft ohne den Effekt weiter."},
      {"/m/x.wav is not a WAV file\r\nError using read_cktype",
       "/m/x.wav ist keine WAV-Datei\r\nError using read_cktype"},
      {"Left out of the command line:\n/m/a.wav: no such file",
       "Von der Befehlszeile nicht übernommen:\n/m/a.wav: Datei nicht gefunden"},
      {"Cannot save Play in the settings store /h/s.db: database is locked (another program has held it for "
       "over 2 s)",
       "Play kann nicht im Einstellungsspeicher /h/s.db gespeichert werden: database is locked (ein anderes "
       "Programm hält ihn seit über 2 s)"},
      {"The decoder said: the file ends after 10 of 200 frames (cut short?)",
       "Der Decoder meldete: Die Datei endet nach 10 von 200 Frames (abgeschnitten?)"},
  };
  for (const Case& c : cases) {
    // Each English text mixes a pattern with names and other programs' words: the pattern parts
    // are translated, while paths, program names and messages such as No space left on device pass
    // through unchanged.
    EXPECT_EQ(texts::shown(texts::kReports, std::string(c.english)), QString::fromUtf8(c.german));
  }
  QCoreApplication::removeTranslator(&german);
  // After removal the same texts come back in English byte for byte, so nothing of the catalog
  // lingers.
  for (const Case& c : cases) {
    EXPECT_EQ(texts::shown(texts::kReports, std::string(c.english)), QString::fromUtf8(c.english));
  }
}

}  // namespace
}  // namespace orbi
