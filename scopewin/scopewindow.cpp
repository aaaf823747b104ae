#include "scopewin/scopewindow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QSaveFile>
#include <QWindow>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "common/store/protocol.h"
#include "common/media/samplefile.h"
#include "common/store/keys.h"
#include "common/store/seek_keys.h"
#include "common/store/settings.h"
#include "scopewin/scopepicture.h"

namespace orbi::scope {

namespace {

namespace p = orbi::proto;

const QColor kWindowColour(255, 0, 255);     // &H00FF00FF
const QColor kPictureColour(0, 0, 0);        // window-text system colour
const QColor kFirstChannel(0, 255, 0);
const QColor kSecondChannel(255, 0, 0);
const QColor kSeparatorColour(128, 255, 255);  // &HFFFF80 (BGR)

SharedSettings& store() { return SharedSettings::instance(); }

double readGeometry(StoreKey key) {
  // Written as single-precision texts; a malformed one reads as unset.
  return store().readReal(key, kGeometryUnset);
}

std::int64_t readSampleRate() {
  const std::int32_t fs = store().readInt(keys::Fs, 22050);
  return fs > 0 ? fs : 22050;  // a zero or negative rate would stall the clock
}

std::string outputPath() { return p::exchangePath(p::kFileOut); }

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> identityAt(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace

ScopeWindow::ScopeWindow() {
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                 Qt::WindowDoesNotAcceptFocus);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setWindowTitle(QStringLiteral("Scopewin"));
  setFixedSize(twipsToPixels(kWindowWidthTwips), twipsToPixels(kWindowHeightTwips));
  QPalette pal = palette();
  pal.setColor(QPalette::Window, kWindowColour);
  setPalette(pal);
  setAutoFillBackground(true);

  picture_ = new ScopePicture(
      QSize(twipsToPixels(kPictureWidthTwips), twipsToPixels(kPictureHeightTwips)), this);
  picture_->move(twipsToPixels(kPictureLeftTwips), 0);

  block_.channels = 2;
  tickTimer_.setSingleShot(true);
  tickTimer_.setTimerType(Qt::PreciseTimer);
  connect(&tickTimer_, &QTimer::timeout, this, &ScopeWindow::tick);

  snapshotPath_ = qEnvironmentVariable("ORBI_SCOPE_SNAPSHOT");
  restackable_ = QGuiApplication::platformName() != QLatin1String("offscreen");
}

ScopeWindow::~ScopeWindow() {
  if (file_ >= 1) sf::fclose(file_);
}

void ScopeWindow::start() {
  publishWindowId();
  const std::string out = outputPath();
  // Fs is taken after the one-second wait, when the main program has set up.
  pollUntil(100, [out] { return QFileInfo::exists(QString::fromStdString(out)); }, [this] {
    pollUntil(10,
              [] { return store().readInt(keys::LVocalNotifySize, 15876) != 0; },
              [this] { QTimer::singleShot(1000, this, [this] { computeViewValues(); }); });
  });
}

void ScopeWindow::publishWindowId() {
  winId();  // creates the native window the first time
  // Re-asserting "above" can make the platform recreate the native window
  // at its next show; QWidget::winId() would still give the old id.
  const WId id = windowHandle()->winId();
  if (id == publishedId_) return;
  store().writeInt(keys::Hw, static_cast<std::int64_t>(id));
  publishedId_ = id;
  if (windowHandle() != watchedWindow_) {
    watchedWindow_ = windowHandle();
    watchedWindow_->installEventFilter(this);
  }
}

void ScopeWindow::pollUntil(int intervalMs, std::function<bool()> ready, std::function<void()> then) {
  if (finished_) return;
  if (ready()) {
    then();
    return;
  }
  auto* timer = new QTimer(this);
  timer->setInterval(intervalMs);
  connect(timer, &QTimer::timeout, this, [this, timer, ready = std::move(ready), then = std::move(then)] {
    if (finished_ || !ready()) return;
    timer->stop();
    timer->deleteLater();
    then();
  });
  timer->start();
}

void ScopeWindow::computeViewValues() {
  sampleRateHz_ = readSampleRate();
  pollUntil(10,
            [this] {
              const auto notify = store().readInt(keys::LVocalNotifySize, 0);
              stepFrames_ = StepFrames(sampleRateHz_, notify);
              return stepFrames_ > 0;
            },
            [this] { showAndOpen(); });
}

void ScopeWindow::showAndOpen() {
  periodNs_ = static_cast<std::int64_t>(std::llround(StepPeriodSeconds(stepFrames_, sampleRateHz_) * 1e9));
  stride_ = PointStride(stepFrames_, picture_->width());
  nextFrame_ = 1;
  spliceSeen_ = store().read(keys::SpliceOut, "");

  show();
  shown_ = true;
  QImage& img = picture_->image();
  img.fill(kPictureColour);
  {
    QPainter painter(&img);
    painter.setPen(QPen(kSeparatorColour, 0));
    painter.drawLine(0, img.height() / 2, img.width(), img.height() / 2);
  }
  picture_->update();

  const std::string out = outputPath();
  const SourceDescription source = DescribeSource(out, 2, 16);
  const std::size_t points = static_cast<std::size_t>(PointCount(stepFrames_, stride_));
  traces_.first.reserve(points);
  traces_.second.reserve(points);
  polyline_.reserve(static_cast<qsizetype>(points));
  block_.resizeFrames(static_cast<std::size_t>(stepFrames_));
  // The same file at the path before and after the open is the file opened
  // (a new run's worker deletes and recreates it).
  std::optional<FileIdentity> before;
  std::optional<FileIdentity> after;
  for (int attempt = 0; attempt < 3 && file_ < 1 && source.ok; ++attempt) {
    before = identityAt(out);
    file_ = before ? sf::open_dat(out) : sf::FileNo{-1};
    after = identityAt(out);
    if (file_ >= 1 && (!after || *after != *before)) {
      sf::fclose(file_);
      file_ = -1;
    }
  }
  if (file_ < 1) {
    finish();  // the output vanished between the wait and now
    return;
  }
  fileDevice_ = after->device;
  fileInode_ = after->inode;
  activate();
}

void ScopeWindow::activate() {
  const double left = readGeometry(keys::Left);
  const double top = readGeometry(keys::Top);
  const double width = readGeometry(keys::Width);
  if (left == kGeometryUnset && top == kGeometryUnset && width == kGeometryUnset) {
    // The main window has never published its place: nothing to sit over.
    setWindowFlag(Qt::WindowStaysOnTopHint, false);
    hide();
    hiddenUnplaced_ = true;
    publishWindowId();
  }
  followMainWindow();
  tickTimer_.start(1);
}

void ScopeWindow::followMainWindow() {
  const double left = readGeometry(keys::Left);
  const double top = readGeometry(keys::Top);
  const QPoint at(twipsToPixels(left + kOffsetLeftTwips), twipsToPixels(top + kOffsetTopTwips));
  if (at != placed_) {
    move(at);
    const bool moved = placed_.x() != INT32_MIN;
    placed_ = at;
    // The main window publishes its new place after a drag, during which it
    // unmapped the strip; if the strip was not mapped back, map it here.
    if (moved && restackable_ && shown_ && !exposed_ && !hiddenUnplaced_) {
      hide();
      show();
      publishWindowId();
    }
  }
  // The main window raises itself (in the same "above" layer) whenever it is
  // activated, and a window manager maps a window that takes no focus below
  // the active one: restack at every refresh so the strip stays over it.
  if (restackable_ && isVisible()) raise();
}

void ScopeWindow::tick() {
  if (finished_) return;
  if (firstTick_) {
    clock_.start();
    dueNs_ = 0;
    firstTick_ = false;
  }
  dueNs_ += periodNs_;

  if (store().read(keys::Mode, p::kOff) != p::kOn) {
    finish();
    return;
  }
  followMainWindow();
  publishWindowId();

  if (!stillReadingTheOutput()) {
    finish();  // FOut.dat was deleted (or replaced): the open file would never end
    return;
  }
  // A seek: the player skipped to the new sound; so does the strip.
  if (std::string splice = store().read(keys::SpliceOut, ""); splice != spliceSeen_) {
    if (const auto mark = parseSplice(splice)) nextFrame_ = std::max(nextFrame_, mark->offset / 4 + 1);
    spliceSeen_ = std::move(splice);
  }
  block_.resizeFrames(static_cast<std::size_t>(stepFrames_));
  const std::int64_t frames = ReadSlice(file_, block_, 1, nextFrame_);
  if (frames < stepFrames_ && PointCount(frames, stride_) < 2) {
    finish();  // end of the data
    return;
  }
  drawSlice(frames);
  nextFrame_ += frames;
  ++refreshes_;
  if (!snapshotPath_.isEmpty()) writeSnapshot();

  const std::int64_t waitNs = dueNs_ - clock_.nsecsElapsed();
  tickTimer_.start(waitNs > 0 ? static_cast<int>((waitNs + 999'999) / 1'000'000) : 0);
}

bool ScopeWindow::stillReadingTheOutput() const {
  // The open file holds its inode, so no new file at the path can share it.
  const auto now = identityAt(outputPath());
  return now && now->device == fileDevice_ && now->inode == fileInode_;
}

void ScopeWindow::drawSlice(std::int64_t frames) {
  QImage& img = picture_->image();
  // Erasing the whole picture is the same as redrawing the old traces in
  // the background colour, and cannot leave stray pixels behind.
  img.fill(kPictureColour);
  TracePoints(block_.samples.data(), frames, stepFrames_, stride_, img.width(), img.height(), traces_);

  QPainter painter(&img);
  painter.setPen(QPen(kSeparatorColour, 0));
  painter.drawLine(0, img.height() / 2, img.width(), img.height() / 2);
  auto draw = [&](const std::vector<Pixel>& pts, const QColor& colour) {
    polyline_.resize(static_cast<qsizetype>(pts.size()));
    for (std::size_t i = 0; i < pts.size(); ++i) polyline_[static_cast<qsizetype>(i)] = QPoint(pts[i].x, pts[i].y);
    painter.setPen(QPen(colour, 0));
    painter.drawPolyline(polyline_.constData(), static_cast<int>(polyline_.size()));
  };
  draw(traces_.first, kFirstChannel);
  draw(traces_.second, kSecondChannel);
  painter.end();
  picture_->update();
}

void ScopeWindow::writeSnapshot() {
  // Test hook: the latest picture, replaced atomically, and one line per
  // refresh saying where the window was and how far the view had come.
  QSaveFile png(snapshotPath_);
  if (png.open(QIODevice::WriteOnly) && picture_->image().save(&png, "PNG")) png.commit();
  QFile log(snapshotPath_ + QStringLiteral(".txt"));
  if (log.open(QIODevice::WriteOnly | QIODevice::Append)) {
    const QByteArray line = QByteArray::number(refreshes_) + ' ' + QByteArray::number(x()) + ' ' +
                            QByteArray::number(y()) + ' ' + QByteArray::number(nextFrame_ - 1) + ' ' +
                            (isVisible() ? "1" : "0") + '\n';
    log.write(line);
  }
}

bool ScopeWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Expose && watched == windowHandle()) {
    const bool exposed = windowHandle()->isExposed();
    if (exposed && !exposed_ && exposedBefore_ && !finished_) {
      // The main window hides the strip during its drag by unmapping it, and
      // the window manager drops "above" from a withdrawn window: ask again.
      QWindow* w = windowHandle();
      const Qt::WindowFlags flags = w->flags();
      if (flags.testFlag(Qt::WindowStaysOnTopHint)) {
        w->setFlags(flags & ~Qt::WindowStaysOnTopHint);
        w->setFlags(flags);
      }
    }
    exposed_ = exposed;
    exposedBefore_ = exposedBefore_ || exposed;
  }
  return QWidget::eventFilter(watched, event);
}

void ScopeWindow::finish() {
  if (finished_) return;
  finished_ = true;
  store().write(keys::Hw, "0");
  tickTimer_.stop();
  if (file_ >= 1) {
    sf::fclose(file_);
    file_ = -1;
  }
  hide();
  QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
}

}  // namespace orbi::scope
