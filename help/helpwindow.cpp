#include "help/helpwindow.h"

#include <QFile>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace orbi::help {

HelpWindow::HelpWindow() {
  setWindowTitle(QString::fromLatin1(kHelpWindowTitle));
  browser_ = new QTextBrowser(this);
  browser_->setOpenLinks(true);
  browser_->setOpenExternalLinks(false);
  QFile guide(QStringLiteral(":/help/guide.html"));
  if (guide.open(QIODevice::ReadOnly)) {
    browser_->setHtml(QString::fromUtf8(guide.readAll()));
  } else {
    browser_->setPlainText(QStringLiteral("The user guide is missing from this build."));
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(browser_);
  resize(760, 640);
}

}  // namespace orbi::help
