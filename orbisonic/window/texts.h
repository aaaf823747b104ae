// The window's texts in the user's language. The English texts stay the
// source texts everywhere else (store, files, comparisons); they are
// translated where they are shown. A text built around names or numbers is
// translated line by line against patterns with %1, %2, so the rooms that
// build it need not know about languages. GUI thread only.
#pragma once

#include <QString>
#include <span>
#include <string>

namespace orbi::texts {

// Loads the translation for the desktop's language (LC_ALL, LC_MESSAGES,
// LANG): ours from the program's resources (:/i18n/orbisonic_xx.qm) and Qt's
// own for its standard buttons and dialogs. The C locale loads nothing.
void installTranslations();

// Contexts of the translation files.
inline constexpr const char* kWindow = "Window";
inline constexpr const char* kReports = "Reports";

// One text of the window (a tool tip, a caption, a header).
QString window(const char* source);
// A shown text in a context: each line translated whole, or by the first
// pattern it matches (its %1.. parts kept as they are), else left English.
QString shown(const char* context, const std::string& text);
QString shown(const char* context, const QString& text);

// The patterns the line-by-line translation tries, English, in order.
std::span<const char* const> patterns();

// A pattern such as "The play list %1 could not be read:" against one line:
// true and the parts in order when the line has its form.
bool matchPattern(const QString& pattern, const QString& line, QStringList* parts);

}  // namespace orbi::texts
