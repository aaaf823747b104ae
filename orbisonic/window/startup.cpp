#include "orbisonic/window/startup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QMessageBox>
#include <QThread>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "common/store/protocol.h"
#include "orbisonic/window/frm_head_sound.h"

namespace orbi {
namespace {

QString boxText(const std::string& text) {
  QString t = QString::fromStdString(text);
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return t;
}

}  // namespace

bool boxesOnStderr() {
  const char* v = std::getenv(kEnvBoxes);
  return v && std::string(v) == "stderr";
}

QString loadDigitFont() {
  const QString path = QString::fromStdString(proto::appPath("Digit.ttf"));
  if (!QFile::exists(path)) return {};
  const int id = QFontDatabase::addApplicationFont(path);
  if (id < 0) return {};
  const QStringList families = QFontDatabase::applicationFontFamilies(id);
  return families.isEmpty() ? QString() : families.first();
}

std::string InstanceLock::path() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return std::string(runtime) + "/orbisonic.lock";
  return (std::filesystem::temp_directory_path() / ("orbisonic-" + std::to_string(::getuid()) + ".lock")).string();
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);  // closing drops the flock
}

bool InstanceLock::acquire() {
  if (fd_ >= 0) return true;
  const int fd = ::open(path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return true;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool held = errno == EWOULDBLOCK;
    ::close(fd);
    return !held;
  }
  fd_ = fd;
  return true;
}

void BoxReporter::report(const Report& r) {
  if (boxesOnStderr()) {
    StderrReporter(kAppTitle).report(r);
    return;
  }
  // Boxes belong to the GUI thread; a worker thread waits for the user there.
  QCoreApplication* app = QCoreApplication::instance();
  if (app && QThread::currentThread() != app->thread()) {
    QMetaObject::invokeMethod(app, [this, r] { report(r); }, Qt::BlockingQueuedConnection);
    return;
  }
  QMessageBox box(r.icon == BoxIcon::Exclamation ? QMessageBox::Warning : QMessageBox::NoIcon,
                  r.title.empty() ? QString::fromLatin1(kAppTitle) : QString::fromStdString(r.title),
                  boxText(r.text), QMessageBox::Ok);
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  box.exec();
}

void showInformation(const std::string& title, const std::string& text) {
  if (boxesOnStderr()) {
    StderrReporter(kAppTitle).report(Report{title, text, BoxIcon::None});
    return;
  }
  QMessageBox box(QMessageBox::Information, QString::fromStdString(title), boxText(text), QMessageBox::Ok);
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  box.exec();
}

StreamedX11Paint::StreamedX11Paint() {
  if (qEnvironmentVariableIsSet(kVariable)) return;
  qputenv(kVariable, "1");
  setHere_ = true;
}

StreamedX11Paint::~StreamedX11Paint() {
  if (setHere_) qunsetenv(kVariable);
}

int runOrbisonic(int argc, char** argv) {
  std::optional<StreamedX11Paint> streamed(std::in_place);
  QApplication app(argc, argv);
  streamed.reset();
  QApplication::setApplicationName(QString::fromLatin1(kAppTitle));
  app.setStyleSheet(QStringLiteral("QToolTip { color: #dfe2e8; background: #1a1b1e; border: 1px solid #55585f;"
                                   " padding: 2px 4px; font: 9px 'DejaVu Sans'; }"));
  BoxReporter boxes;
  setReporter(&boxes);

  const QString family = loadDigitFont();
  if (family.isEmpty()) showInformation(kMissingFontTitle, kMissingFontText);
  FrmHeadSound::setDigitFontFamily(family);

  InstanceLock lock;
  if (!lock.acquire()) {
    report(std::string(kAppTitle) + " already running");
    setReporter(nullptr);
    return 1;
  }

  int rc = 0;
  {
    FrmHeadSound window;
    QObject::connect(&window, &FrmHeadSound::closed, &app, [] { QCoreApplication::exit(0); });
    window.load();
    window.show();
    rc = QApplication::exec();
  }
  setReporter(nullptr);
  return rc;
}

}  // namespace orbi
