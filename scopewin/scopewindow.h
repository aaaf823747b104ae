// The waveform strip: a frameless, topmost tool window that waits for the
// output file, then redraws a slice of it per refresh on its own monotonic
// clock, follows the main window's waveform area through the geometry keys,
// and ends at Mode other than "ON" or at the end of the data.
//
// Everything runs on the GUI thread from timers; no wait blocks the loop.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVector>
#include <QWidget>
#include <QWindow>
#include <cstdint>
#include <functional>
#include <string>

#include "common/media/loading.h"
#include "scopewin/viewmath.h"

namespace orbi::scope {

class ScopePicture;

class ScopeWindow final : public QWidget {
 public:
  ScopeWindow();
  ~ScopeWindow() override;

  // Publishes the window id and starts the load sequence.
  void start();
  // Writes hw = "0", closes the file and quits the event loop. Idempotent.
  void finish();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void publishWindowId();
  void pollUntil(int intervalMs, std::function<bool()> ready, std::function<void()> then);
  void computeViewValues();
  void showAndOpen();
  void activate();
  void tick();
  void followMainWindow();
  void drawSlice(std::int64_t frames);
  void writeSnapshot();
  bool stillReadingTheOutput() const;

  ScopePicture* picture_ = nullptr;
  QTimer tickTimer_;
  QElapsedTimer clock_;
  bool firstTick_ = true;
  std::int64_t dueNs_ = 0;  // the refresh clock T
  std::int64_t periodNs_ = 0;

  std::int64_t sampleRateHz_ = 22050;
  std::int64_t stepFrames_ = 0;
  std::int64_t stride_ = 1;
  std::int64_t nextFrame_ = 1;  // 1-based
  // SpliceOut as last seen: a new one moves the reading to the sound a seek started.
  std::string spliceSeen_;
  sf::FileNo file_ = -1;
  // Identity of the open FOut.dat: the path must keep naming this file.
  std::uint64_t fileDevice_ = 0;
  std::uint64_t fileInode_ = 0;
  SampleBlock block_;
  Traces traces_;
  QVector<QPoint> polyline_;
  QPoint placed_{INT32_MIN, INT32_MIN};

  WId publishedId_ = 0;
  QPointer<QWindow> watchedWindow_;
  bool restackable_ = false;  // the platform has a stacking order
  bool shown_ = false;
  bool hiddenUnplaced_ = false;  // hidden: the main window never published its place
  bool exposed_ = false;
  bool exposedBefore_ = false;
  bool finished_ = false;
  std::int64_t refreshes_ = 0;
  QString snapshotPath_;  // test hook: ORBI_SCOPE_SNAPSHOT
};

}  // namespace orbi::scope
