/*
 * Translates the window's texts where they are shown, while the program keeps its English source
 * strings. Two tables mark English strings for extraction. The first is never read. The second,
 * kPatterns, is also the ordered list that shown() tries. shown() splits a text into lines and
 * hands each to translateLine. That function looks the whole line up first, then falls back to the
 * first pattern whose %1.. form matchPattern recognises, and fills the translated pattern with the
 * captured parts. installTranslations must run once the QCoreApplication exists; before that,
 * every lookup returns the English source.
 */
#include "orbisonic/window/texts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <QTranslator>

namespace orbi::texts {
namespace {

// The texts of the layout table and of the window, for lupdate: the table
// keeps its plain English strings, looked up here by the same words.
[[maybe_unused]] constexpr const char* kWindowTexts[] = {
    QT_TRANSLATE_NOOP("Window", "Hide Main"),       QT_TRANSLATE_NOOP("Window", "Open Main"),
    QT_TRANSLATE_NOOP("Window", "Hide Setting"),    QT_TRANSLATE_NOOP("Window", "Open Seting"),
    QT_TRANSLATE_NOOP("Window", "Hide Room"),       QT_TRANSLATE_NOOP("Window", "Open Room"),
    QT_TRANSLATE_NOOP("Window", "Help"),            QT_TRANSLATE_NOOP("Window", "Show Panel Only"),
    QT_TRANSLATE_NOOP("Window", "Minimaize ALL"),   QT_TRANSLATE_NOOP("Window", "CLOSE"),
    QT_TRANSLATE_NOOP("Window", "Import Play List"), QT_TRANSLATE_NOOP("Window", "Export Play List"),
    QT_TRANSLATE_NOOP("Window", "Previous"),        QT_TRANSLATE_NOOP("Window", "Rewind"),
    QT_TRANSLATE_NOOP("Window", "Play"),            QT_TRANSLATE_NOOP("Window", "Pause"),
    QT_TRANSLATE_NOOP("Window", "Stop"),            QT_TRANSLATE_NOOP("Window", "Fast Forward"),
    QT_TRANSLATE_NOOP("Window", "Next"),            QT_TRANSLATE_NOOP("Window", "Loop"),
    QT_TRANSLATE_NOOP("Window", "Open Files"),      QT_TRANSLATE_NOOP("Window", "Eject"),
    QT_TRANSLATE_NOOP("Window", "Open Wave Files"), QT_TRANSLATE_NOOP("Window", "Previous Track"),
    QT_TRANSLATE_NOOP("Window", "Next Track"),      QT_TRANSLATE_NOOP("Window", "Close Main"),
    QT_TRANSLATE_NOOP("Window", "Reset Setting"),   QT_TRANSLATE_NOOP("Window", "Save Setting"),
    QT_TRANSLATE_NOOP("Window", "SPEED BALL"),      QT_TRANSLATE_NOOP("Window", "RAD BALL"),
    QT_TRANSLATE_NOOP("Window", "HOR BALL"),        QT_TRANSLATE_NOOP("Window", "VER BALL"),
    QT_TRANSLATE_NOOP("Window", "SOUND PITCH"),     QT_TRANSLATE_NOOP("Window", "SOUND SPEED"),
    QT_TRANSLATE_NOOP("Window", "Wave Files"),      QT_TRANSLATE_NOOP("Window", "CD Player"),
    QT_TRANSLATE_NOOP("Window", "Microphone"),      QT_TRANSLATE_NOOP("Window", "Line In"),
    QT_TRANSLATE_NOOP("Window", "Close Setting"),   QT_TRANSLATE_NOOP("Window", "Close Room"),
};

// Box titles, box lines and their patterns, as the rooms write them.
constexpr const char* kPatterns[] = {
    QT_TRANSLATE_NOOP("Reports", "Wrong File Format"),
    QT_TRANSLATE_NOOP("Reports", "Missing Font"),
    QT_TRANSLATE_NOOP("Reports", "Export Play List"),
    QT_TRANSLATE_NOOP("Reports", "Import Play List"),
    QT_TRANSLATE_NOOP("Reports", "You must install the Digit font inorder to use the Orbisonic."),
    QT_TRANSLATE_NOOP("Reports", "The application's visual mode will not be optimized."),
    QT_TRANSLATE_NOOP("Reports", "%1 already running"),
    QT_TRANSLATE_NOOP("Reports", "The help program \"%1\" could not be started."),
    QT_TRANSLATE_NOOP("Reports", "Select file"),
    QT_TRANSLATE_NOOP("Reports", "The correct cd is not in the drive"),
    QT_TRANSLATE_NOOP("Reports", "Error to read file"),
    QT_TRANSLATE_NOOP("Reports", "No CD drive was found. Put a disc in a drive, or name a drive or a disc image "
                                 "(.cue) in ORBISONIC_CD_DEVICE."),
    QT_TRANSLATE_NOOP("Reports", "The play list could not be saved to %1:"),
    QT_TRANSLATE_NOOP("Reports", "The play list %1 could not be read:"),
    QT_TRANSLATE_NOOP("Reports", "The file format does not match system requirements Audio sample Size must be "
                                 "16 bit or biger"),
    QT_TRANSLATE_NOOP("Reports", "The file format does not match system requirements Audio sample Size must be "
                                 "16bit and 22050Hz or higher"),
    QT_TRANSLATE_NOOP("Reports", "Incorrect chunk size information in RIFF file."),
    QT_TRANSLATE_NOOP("Window", "%1%"),
    QT_TRANSLATE_NOOP("Window", "Audio files (%1)"),
    // The settings store; before "Cannot read %1: %2", which would take them.
    QT_TRANSLATE_NOOP("Reports", "Cannot read %1 and other keys from the settings store %2: %3 (another program has "
                                 "held it for over %4 s); their defaults are used."),
    QT_TRANSLATE_NOOP("Reports", "Cannot read %1 and other keys from the settings store %2: %3; their defaults are "
                                 "used."),
    QT_TRANSLATE_NOOP("Reports", "Cannot read %1 from the settings store %2: %3 (another program has held it for "
                                 "over %4 s); its default is used."),
    QT_TRANSLATE_NOOP("Reports", "Cannot read %1 from the settings store %2: %3; its default is used."),
    QT_TRANSLATE_NOOP("Reports", "Cannot save %1 and other keys in the settings store %2: %3 (another program has "
                                 "held it for over %4 s)"),
    QT_TRANSLATE_NOOP("Reports", "Cannot save %1 and other keys in the settings store %2: %3"),
    QT_TRANSLATE_NOOP("Reports", "Cannot save %1 in the settings store %2: %3 (another program has held it for over "
                                 "%4 s)"),
    QT_TRANSLATE_NOOP("Reports", "Cannot save %1 in the settings store %2: %3"),
    QT_TRANSLATE_NOOP("Reports", "The settings store %1 cannot be read (%2) and cannot be moved aside: %3"),
    QT_TRANSLATE_NOOP("Reports", "The settings store %1 was damaged (%2). It is kept as %3 and a new one was started "
                                 "with the default settings."),
    // Runs that end by a fault, the effect, the line input, the reader.
    QT_TRANSLATE_NOOP("Reports", "The run has stopped."),
    QT_TRANSLATE_NOOP("Reports", "The sound server went away, and the run has stopped."),
    QT_TRANSLATE_NOOP("Reports", "Play starts a new run once the server is back."),
    QT_TRANSLATE_NOOP("Reports", "Tempowarp: Cannot write the output file %1: %2"),
    QT_TRANSLATE_NOOP("Reports", "Recorder: Cannot write the capture file FRecord.dat: %1"),
    QT_TRANSLATE_NOOP("Reports", "No sound output: %1"),
    QT_TRANSLATE_NOOP("Reports", "Cannot start %1: %2"),
    QT_TRANSLATE_NOOP("Reports", "Cannot read %1: %2"),
    QT_TRANSLATE_NOOP("Reports", "Tempowarp ended without writing %1."),
    QT_TRANSLATE_NOOP("Reports", "Tempowarp did not write %1 within %2 ms."),
    QT_TRANSLATE_NOOP("Reports", "Effect"),
    QT_TRANSLATE_NOOP("Reports", "The run goes on without the effect."),
    QT_TRANSLATE_NOOP("Reports", "The 3D effect cannot use %1: cannot read the HRTF file %2 (libmysofa error %3)"),
    QT_TRANSLATE_NOOP("Reports", "The 3D effect cannot use %1: the HRTF file %2 is not a usable "
                                 "SimpleFreeFieldHRIR set (libmysofa error %3)"),
    QT_TRANSLATE_NOOP("Reports", "The 3D effect cannot use %1: cannot resample the HRTF file %2 to %3 Hz"),
    QT_TRANSLATE_NOOP("Reports", "The 3D effect cannot use %1: %2"),
    QT_TRANSLATE_NOOP("Reports", "The 3D effect cannot be prepared: %1"),
    QT_TRANSLATE_NOOP("Reports", "Line In"),
    QT_TRANSLATE_NOOP("Reports", "No line input was found, so nothing is recorded."),
    QT_TRANSLATE_NOOP("Reports", "%1 is not a WAV file"),
    QT_TRANSLATE_NOOP("Reports", "The decoder said: nothing"),
    QT_TRANSLATE_NOOP("Reports", "The decoder said: no channels or no sample rate"),
    QT_TRANSLATE_NOOP("Reports", "The decoder said: the file ends before its last frame (cut short?)"),
    QT_TRANSLATE_NOOP("Reports", "The decoder said: the file ends after %1 of %2 frames (cut short?)"),
    QT_TRANSLATE_NOOP("Reports", "The decoder said: %1"),
    // The command line's refused names; last, as they match by their ends.
    QT_TRANSLATE_NOOP("Reports", "Left out of the command line:"),
    QT_TRANSLATE_NOOP("Reports", "%1: the name is not valid UTF-8"),
    QT_TRANSLATE_NOOP("Reports", "%1: no such file"),
};

// Translates one line without its line end. A blank line is returned as given, spaces included.
// Example: "The play list /x/a.opl could not be read:" has no whole translation. It matches "The
// play list %1 could not be read:" with parts ["/x/a.opl"], and that path is put into the
// translated pattern.
QString translateLine(const char* context, const QString& line) {
  const QString trimmed = line.trimmed();
  if (trimmed.isEmpty()) return line;
  const QByteArray source = trimmed.toUtf8();
  const QString whole = QCoreApplication::translate(context, source.constData());
  // QCoreApplication::translate returns its source when nothing is found, so any difference from
  // the trimmed line means a whole-line translation exists.
  if (whole != trimmed) return whole;
  // The first matching pattern settles the line and later ones are never tried, so a pattern must
  // come before any more general one that also matches its lines. The lookup uses the caller's
  // context, so a pattern listed under "Window" is translated only when shown() is given kWindow.
  for (const char* pattern : kPatterns) {
    QStringList parts;
    if (!matchPattern(QString::fromUtf8(pattern), trimmed, &parts)) continue;
    QString out = QCoreApplication::translate(context, pattern);
    if (out == QString::fromUtf8(pattern)) return line;  // untranslated: exactly as written
    // Each arg() call fills the lowest-numbered marker still in the text, so the parts go to %1,
    // %2 and so on in the order the English line held them.
    for (const QString& part : parts) out = out.arg(part);
    return out;
  }
  return line;
}

}  // namespace

// Skips the C and English locales, whose shown texts are the source texts. Both translators are
// children of the application object. A translator whose load fails stays a child but is not
// installed, and lookups then fall through to English.
void installTranslations() {
  const QLocale locale = QLocale::system();
  if (locale.language() == QLocale::C || locale.language() == QLocale::English) return;
  auto* ours = new QTranslator(QCoreApplication::instance());
  // A locale-based load tries file names built from the locale's UI languages, the prefix
  // "orbisonic" and the separator "_", in the :/i18n resource folder.
  if (ours->load(locale, QStringLiteral("orbisonic"), QStringLiteral("_"), QStringLiteral(":/i18n")))
    QCoreApplication::installTranslator(ours);
  auto* qt = new QTranslator(QCoreApplication::instance());
  // Qt's qtbase catalogue comes from the Qt installation's translations folder, not from the
  // program's resources.
  const QString qtFolder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), qtFolder))
    QCoreApplication::installTranslator(qt);
}

// A whole-text lookup with no pattern matching; an untranslated source comes back unchanged.
QString window(const char* source) { return QCoreApplication::translate(kWindow, source); }

// Decodes as UTF-8 and goes through the QString overload.
QString shown(const char* context, const std::string& text) { return shown(context, QString::fromStdString(text)); }

// Lines are split on '\n' only. A trailing '\r' is taken off before the lookup so the line can
// equal its source string, then put back. This way kMissingFontText comes back as two translated
// lines joined by "\r\n".
QString shown(const char* context, const QString& text) {
  QStringList lines = text.split(QLatin1Char('\n'));
  for (QString& line : lines) {
    const bool cr = line.endsWith(QLatin1Char('\r'));
    if (cr) line.chop(1);
    line = translateLine(context, line) + (cr ? QStringLiteral("\r") : QString());
  }
  return lines.join(QLatin1Char('\n'));
}

// The table has static storage, so the span stays valid for the whole run.
std::span<const char* const> patterns() { return kPatterns; }

// Returns false for a pattern without a %1..%9 marker, so plain titles such as "Missing Font" are
// only ever translated whole. The digit after % is not read: parts come in the order the markers
// stand. Without a match, parts is left as it was, and parts may be null when only the test is
// wanted.
bool matchPattern(const QString& pattern, const QString& line, QStringList* parts) {
  static const QRegularExpression marker(QStringLiteral("%[1-9]"));
  if (!pattern.contains(marker)) return false;
  QString expression = QStringLiteral("^");
  qsizetype from = 0;
  for (auto it = marker.globalMatch(pattern); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    // Literal pieces are escaped and each marker becomes a greedy (.+). Every part therefore holds
    // at least one character, and an earlier part takes as much as it can. Example: "Cannot read
    // %1: %2" against "Cannot read a: b: c" gives the parts "a: b" and "c".
    expression += QRegularExpression::escape(pattern.mid(from, m.capturedStart() - from)) + QStringLiteral("(.+)");
    from = m.capturedEnd();
  }
  // The anchors require the whole line to match, so "%1%" takes any line that ends in "%" and has
  // something before it.
  expression += QRegularExpression::escape(pattern.mid(from)) + QLatin1Char('$');
  const QRegularExpressionMatch m = QRegularExpression(expression).match(line);
  if (!m.hasMatch()) return false;
  if (parts) {
    parts->clear();
    for (int i = 1; i <= m.lastCapturedIndex(); ++i) parts->append(m.captured(i));
  }
  return true;
}

}  // namespace orbi::texts
