// PlayPlace: where a file run is in its source, and the moves of that place
// (seek, A-B loop). The window's meter and keys and the desktop controls ask
// it; it tells Tempowarp through the store (SeekTo, LoopSpan), follows
// Tempowarp's answer (SpliceOut) into the engine, and shows the place on the
// meter once it was moved. Only a file run moves; the CD and live sources
// never do. Times are the source's own (FLeft.dat frames over Fs). GUI thread.
#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <optional>
#include <string>

#include "common/store/seek_keys.h"

namespace orbi {

class CPlayDat;
class EngineView;
class SharedSettings;
class Transport;

class PlayPlace : public QObject {
  Q_OBJECT

 public:
  PlayPlace(Transport& transport, SharedSettings& store, EngineView& meter, QObject* parent = nullptr);

  // A file run plays or is paused, with its source known.
  bool canSeek();
  // The place was moved in this run (a seek or a loop): it, not the bytes
  // played, says where the run is.
  bool moved() const { return moved_; }
  // The source's length and the place heard now, in seconds (0 when no file run).
  double lengthSeconds();
  double heardSeconds();
  // Moves the place (clamped to the source; beyond its end the item ends as
  // it would). False when the run cannot seek.
  bool seekTo(double seconds);
  bool seekBy(double seconds);
  // The A-B loop: A or B at the place heard now, both at once, or none.
  // Setting B, or a span away from the place heard, goes to A at once.
  void setA();
  void setB();
  bool setLoop(double aSeconds, double bSeconds);
  void clearLoop();
  // The span in seconds (nullopt: none), and A alone while B is not set.
  std::optional<std::pair<double, double>> loop() const;
  std::optional<double> pendingA() const { return pendingA_; }
  // "01:23 / 03:07".
  static std::string timeText(double seconds, double length);

 signals:
  // Tempowarp's sound from the new place is on its way (microseconds).
  void seeked(qlonglong positionUs);
  void loopChanged();

 private:
  struct Source {
    CPlayDat* engine = nullptr;
    std::int64_t frames = 0;
    int rate = 0;
  };
  // Follows the current run: a new engine starts a new place.
  bool follow();
  void advance();
  void lookForSplice();
  void showMeter();
  void writeLoop();
  double durationFactor() const;
  std::int64_t toFrame(double seconds) const;

  Transport& transport_;
  SharedSettings& store_;
  EngineView& meter_;
  Source src_;
  // The place: source frame heard, engine bytes it was taken at.
  double frame_ = 0;
  std::int64_t lastFed_ = 0;
  bool moved_ = false;
  // A seek on its way: the request, and the frame it starts at once the
  // engine followed it.
  std::int64_t seq_ = 0;
  std::optional<std::int64_t> waitingSplice_;
  std::optional<SpliceMark> followed_;
  std::int64_t followedFed_ = -1;
  LoopSpanFrames loop_;
  std::optional<double> pendingA_;
  QTimer spliceTimer_, meterTimer_;
  int spliceLooks_ = 0;
};

}  // namespace orbi
