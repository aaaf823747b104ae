// "Phonoplex _Help": the user guide, started by the main window's help button.
#include <QApplication>
#include <QLocale>
#include <QTranslator>

#include "common/posix.h"
#include "common/program_info.h"
#include "help/helpwindow.h"

int main(int argc, char** argv) {
  if (orbi::answerInfoFlag(argc, argv, "Phonoplex _Help", "the Orbisonic user guide window (no options)")) return 0;
  // Run through XWayland like the main window, which finds this window by
  // its title among the X11 windows.
  orbi::preferX11OnWayland();
  QApplication app(argc, argv);
  // The desktop's language (the same catalog as Orbisonic's).
  QTranslator translator;
  const QLocale locale = QLocale::system();
  if (locale.language() != QLocale::C &&
      translator.load(locale, QStringLiteral("orbisonic"), QStringLiteral("_"), QStringLiteral(":/i18n")))
    QApplication::installTranslator(&translator);
  orbi::help::HelpWindow window;
  window.show();
  return app.exec();
}
