#include "orbisonic/window/startup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QMessageBox>
#include <QScreen>
#include <QThread>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "common/store/protocol.h"
#include "orbisonic/mpris/mpris.h"
#include "orbisonic/transport/transport.h"
#include "orbisonic/window/fit_screen.h"
#include "orbisonic/window/frm_head_sound.h"
#include "orbisonic/window/instance_channel.h"
#include "orbisonic/window/quit_signals.h"
#include "orbisonic/window/texts.h"

namespace orbi {
namespace {

QString boxText(const std::string& text) {
  QString t = QString::fromStdString(text);
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return t;
}

std::vector<std::string> utf8Paths(const QStringList& paths) {
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(paths.size()));
  for (const QString& p : paths) out.push_back(p.toStdString());
  return out;
}

}  // namespace

QStringList commandLineFiles(const std::vector<std::string>& args) {
  QStringList files;
  std::string leftOut;
  const QDir here = QDir::current();
  for (const std::string& a : args) {
    const QString arg = QString::fromLocal8Bit(a.c_str());
    if (arg.isEmpty()) continue;
    // Bytes that are not text in the system's encoding (UTF-8) would name
    // another file once decoded.
    if (QFile::encodeName(arg) != QByteArray(a.c_str())) {
      leftOut += "\n" + arg.toStdString() + ": the name is not valid UTF-8";
      continue;
    }
    const QString path = QDir::cleanPath(here.absoluteFilePath(arg));
    if (!QFileInfo::exists(path)) {
      leftOut += "\n" + path.toStdString() + ": no such file";
      continue;
    }
    files.push_back(path);
  }
  if (!leftOut.empty()) report(kAppTitle, "Left out of the command line:" + leftOut, BoxIcon::Exclamation);
  return files;
}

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

// In the user's private exchange folder (made 0700 and checked at start):
// never a guessable shared path another user could take first.
std::string InstanceLock::path() { return proto::exchangeDir() + "/orbisonic.lock"; }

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
                  r.title.empty() ? QString::fromLatin1(kAppTitle) : texts::shown(texts::kReports, r.title),
                  texts::shown(texts::kReports, boxText(r.text)), QMessageBox::Ok);
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  box.exec();
}

void showInformation(const std::string& title, const std::string& text) {
  if (boxesOnStderr()) {
    StderrReporter(kAppTitle).report(Report{title, text, BoxIcon::None});
    return;
  }
  QMessageBox box(QMessageBox::Information, texts::shown(texts::kReports, title),
                  texts::shown(texts::kReports, boxText(text)), QMessageBox::Ok);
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

namespace {

// Qt's own options for QApplication, which keeps argc and argv for its life.
struct QtArgs {
  explicit QtArgs(std::vector<std::string> args) : strings(std::move(args)) {
    for (std::string& a : strings) argv.push_back(a.data());
    argv.push_back(nullptr);
    argc = static_cast<int>(strings.size());
  }
  std::vector<std::string> strings;
  std::vector<char*> argv;
  int argc = 0;
};

// A skin that would not fit the screen at the desktop's scale: Qt starts
// again at a scale where it does. The variable stays set, so the waveform
// strip and the help program started later are drawn at the same scale.
void fitToScreen(std::optional<QApplication>& app, QtArgs& again) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const double ratio = screen->devicePixelRatio();
  if (fitFactor(skinWindowSize(), screen->availableGeometry(), ratio) >= 1.0) return;
  bool set = false;
  const double current = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&set);
  const double factor = fittingScaleFactor(set ? current : 1.0, skinWindowSize(), screen->availableGeometry(), ratio);
  app.reset();
  qputenv("QT_SCALE_FACTOR", QByteArray::number(factor, 'g', 6));
  app.emplace(again.argc, again.argv.data());
}

void setUpApplication(QApplication& app) {
  QApplication::setApplicationName(QString::fromLatin1(kAppTitle));
  // The desktop entry's name: Wayland's app id, the taskbar's icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("io.github.orbisonic.Orbisonic"));
  texts::installTranslations();
  app.setStyleSheet(QStringLiteral("QToolTip { color: #dfe2e8; background: #1a1b1e; border: 1px solid #55585f;"
                                   " padding: 2px 4px; font: 9px 'DejaVu Sans'; }"));
}

void raiseWindow(FrmHeadSound& window) {
  window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
  window.bringToTop();
  window.activateWindow();
}

// The window's life: shown, on the desktop's controls, closed by its own
// routine (also on SIGTERM, SIGINT or SIGHUP). `ready` names it meanwhile.
int runWindow(QApplication& app, FrmHeadSound*& ready, const std::function<void()>& openWaiting) {
  FrmHeadSound window;
  // A signal can close the window while it is still being set up (from an
  // event loop run inside load or a box), before exec: that close must hold.
  bool closed = false;
  QObject::connect(&window, &FrmHeadSound::closed, &app, [&closed] {
    closed = true;
    QCoreApplication::exit(0);
  });
  QuitSignals quitSignals;
  QObject::connect(&quitSignals, &QuitSignals::quitAsked, &window, [&window] { window.closeProgram(); });
  window.load();
  window.show();
  // Without a session bus (or with the name taken) there are no media controls.
  MprisWindow actions;
  actions.raise = [&window] { raiseWindow(window); };
  actions.quit = [&window] { window.closeProgram(); };
  const std::unique_ptr<Mpris> mpris =
      Mpris::start(window.transport(), window.playList(), window.soundKnobs(), std::move(actions));
  ready = &window;
  openWaiting();
  const int rc = closed ? 0 : QApplication::exec();
  ready = nullptr;
  return rc;
}

}  // namespace

int runOrbisonic(const CommandLine& commandLine) {
  // QApplication keeps argc and argv for its whole life; it gets Qt's
  // options only, so a file is never taken for one.
  QtArgs qtArgs(commandLine.qtArgs);
  QtArgs fittedArgs(commandLine.qtArgs);
  std::optional<StreamedX11Paint> streamed(std::in_place);
  std::optional<QApplication> fitted(std::in_place, qtArgs.argc, qtArgs.argv.data());
  fitToScreen(fitted, fittedArgs);
  QApplication& app = *fitted;
  streamed.reset();
  setUpApplication(app);
  BoxReporter boxes;
  setReporter(&boxes);

  const QString family = loadDigitFont();
  if (family.isEmpty()) showInformation(kMissingFontTitle, kMissingFontText);
  FrmHeadSound::setDigitFontFamily(family);

  const QStringList files = commandLineFiles(commandLine.files);
  // The workers, the lock and a second start meet us in the exchange
  // folder: a private one or none.
  if (std::string why; !proto::prepareExchangeDir(&why)) {
    report(why);
    setReporter(nullptr);
    return 1;
  }
  InstanceLock lock;
  if (!lock.acquire()) {
    const bool handedOver = !files.isEmpty() && InstanceChannel::send(files);
    if (!handedOver) report(std::string(kAppTitle) + " already running");
    setReporter(nullptr);
    return handedOver ? 0 : 1;
  }

  // Listening at once keeps a second start from waiting for our window.
  // Files wait in a queue until the window is loaded, and while an earlier
  // batch is being opened (its boxes run the event loop, which can bring
  // the next batch).
  InstanceChannel channel;
  FrmHeadSound* ready = nullptr;
  std::deque<QStringList> waiting;
  bool opening = false;
  auto openWaiting = [&ready, &waiting, &opening] {
    if (!ready || opening) return;
    opening = true;
    while (!waiting.empty()) {
      const QStringList paths = std::move(waiting.front());
      waiting.pop_front();
      ready->transport().openFiles(utf8Paths(paths));
    }
    opening = false;
  };
  if (!files.isEmpty()) waiting.push_back(files);
  QObject::connect(&channel, &InstanceChannel::filesReceived, &channel,
                   [&ready, &waiting, openWaiting](const QStringList& paths) {
                     waiting.push_back(paths);
                     if (ready) raiseWindow(*ready);
                     openWaiting();
                   });
  channel.listen();  // without it a later start shows its box

  const int rc = runWindow(app, ready, openWaiting);
  setReporter(nullptr);
  return rc;
}

}  // namespace orbi
