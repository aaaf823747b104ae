/*
 * Builds the guide window: one QTextBrowser filling a margin-free layout, filled from the resource
 * guide named for the locale's language part, else the default guide, else a translated notice
 * when neither opens.
 */
#include "help/helpwindow.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace orbi::help {

HelpWindow::HelpWindow() {
  setWindowTitle(QString::fromLatin1(kHelpWindowTitle));
  browser_ = new QTextBrowser(this);
  browser_->setOpenLinks(true);
  // Links are followed inside this browser, and none is handed to the desktop's handlers.
  browser_->setOpenExternalLinks(false);
  // The guide in the desktop's language where there is one (guide_de.html).
  QFile guide(QStringLiteral(":/help/guide_%1.html").arg(QLocale().name().section(QLatin1Char('_'), 0, 0)));
  if (!guide.exists()) guide.setFileName(QStringLiteral(":/help/guide.html"));
  if (guide.open(QIODevice::ReadOnly)) {
    browser_->setHtml(QString::fromUtf8(guide.readAll()));
  } else {
    browser_->setPlainText(QCoreApplication::translate("Help", "The user guide is missing from this build."));
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(browser_);
  resize(760, 640);
}

}  // namespace orbi::help
