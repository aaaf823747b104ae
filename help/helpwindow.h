// The user guide window of the help program: our own HTML guide in a
// read-only browser. The main window looks for this window by its title.
#pragma once

#include <QWidget>

class QTextBrowser;

namespace orbi::help {

inline constexpr const char* kHelpWindowTitle = "Title of this help project";

class HelpWindow final : public QWidget {
 public:
  HelpWindow();
  QTextBrowser* browser() const { return browser_; }

 private:
  QTextBrowser* browser_ = nullptr;
};

}  // namespace orbi::help
