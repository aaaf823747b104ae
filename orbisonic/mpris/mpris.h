// Desktop media controls: the window's transport on the session bus as an
// MPRIS player (org.mpris.MediaPlayer2, .Player and .TrackList at
// /org/mpris/MediaPlayer2 under org.mpris.MediaPlayer2.orbisonic).
//
// Every call runs the same Transport action as the window's button, a
// moment later on the event loop, so the bus reply never waits for a run
// step or a box. State goes out as PropertiesChanged and the track-list
// signals, found by comparing with what was last sent (the player's state
// every 250 ms and after each transport sequence; the track list when the
// play list says it changed). All sends are asynchronous. A file run can
// seek (CanSeek, Seek, SetPosition, Seeked once the new place is on its
// way: mpris_seek.cpp); Position is where the file run stands in the
// source's own time, within the A-B span while one is set.
//
// It is handed the transport, the play list and the knobs, and the two
// window actions it needs. GUI thread only. What it is handed outlives it.
#pragma once

#include <QDBusContext>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace orbi {

class MprisTrackListAdaptor;
class PlayList;
class SoundKnobs;
class Transport;

// The main window's part in Raise and Quit.
struct MprisWindow {
  std::function<void()> raise;
  std::function<void()> quit;
};

// QDBusContext: OpenUri answers a refused address with an error.
class Mpris : public QObject, protected QDBusContext {
  Q_OBJECT

 public:
  static constexpr const char* kServiceName = "org.mpris.MediaPlayer2.orbisonic";
  static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
  static constexpr int kPollMs = 250;

  // Exports the player on the session bus and asks for the name without
  // waiting for the answer. Null when there is no session bus; when the
  // name is taken the object withdraws by itself.
  static std::unique_ptr<Mpris> start(Transport& transport, PlayList& list, SoundKnobs& knobs, MprisWindow window);
  ~Mpris() override;

  // Item i (1-based) as a track: its object path, and its metadata (empty
  // when i is not an item).
  static QDBusObjectPath trackPath(int item);
  static int trackItem(const QDBusObjectPath& path);
  QVariantMap trackMetadata(int item) const;

  // org.mpris.MediaPlayer2.
  void raise();
  void quit();

  // org.mpris.MediaPlayer2.Player actions.
  void play();
  void pause();
  void playPause();
  void stop();
  void next();
  void previous();
  // The file joins the list, becomes the current item and plays; a refused
  // address (open_uri.h) is answered with a D-Bus error.
  void openUri(const QString& uri);
  // The item of the track becomes current and plays, as a double click.
  void goTo(const QDBusObjectPath& track);

  // org.mpris.MediaPlayer2.Player state.
  QString playbackStatus() const;
  QVariantMap metadata() const;
  // Playback speed: 1 / the sound-speed knob's duration factor (QT), so
  // Rate 0.8 is QT 1.25. Setting moves the knob as a turn would.
  double rate() const;
  void setRate(double rate);
  double minimumRate() const;
  double maximumRate() const;
  // The master gain (0..1) over the trajectory's volume, kept in the store
  // (MasterVolume) and handed to the running engine.
  double volume() const { return volume_; }
  void setVolume(double volume);
  // Microseconds of the source played by the file run (0 otherwise): the
  // engine's bytes played, each stretch at the tempo it was played at.
  qlonglong position();
  bool canPlay() const;
  bool canPause() const;
  bool canGoNext() const;
  bool canGoPrevious() const;
  // A file run (the CD and live sources cannot seek).
  bool canSeek() const;
  // Microseconds from the place heard / to a place of the current track
  // (another track or a place beyond its end: nothing).
  void seek(qlonglong offsetUs);
  void setPosition(const QDBusObjectPath& track, qlonglong positionUs);

  // org.mpris.MediaPlayer2.TrackList.
  QList<QDBusObjectPath> tracks() const;

 signals:
  // The run's place moved (microseconds): the Player's Seeked.
  void seeked(qlonglong positionUs);

 private:
  Mpris(Transport& transport, PlayList& list, SoundKnobs& knobs, MprisWindow window);
  void nameReply(uint code);
  // Sends what changed since the last call.
  void poll();
  void pollTracks();
  QVariantMap playerState() const;
  void sendChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);
  // Runs action from the event loop, then sends what it changed.
  void later(std::function<void()> action);
  // Plays the opened file's item once the running sequence (the open) has
  // ended.
  void playWhenIdle(const QString& path);
  bool playing() const;
  // Adds the bytes the engine played since the last look to position_.
  void advancePosition();

  Transport& transport_;
  PlayList& list_;
  SoundKnobs& knobs_;
  MprisWindow window_;
  QTimer poll_;
  QTimer listChanged_;
  bool exported_ = false;
  QVariantMap sentPlayer_;
  std::vector<QVariantMap> sentTracks_;
  MprisTrackListAdaptor* trackList_ = nullptr;
  double volume_ = 1.0;
  // Position bookkeeping: the engine last looked at, its bytes then, and
  // the source time they add up to.
  const void* positionEngine_ = nullptr;
  std::int64_t positionBytes_ = 0;
  double positionUs_ = 0;
};

}  // namespace orbi
