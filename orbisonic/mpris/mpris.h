// Desktop media controls: the window's transport on the session bus as an
// MPRIS player (org.mpris.MediaPlayer2, .Player and .TrackList at
// /org/mpris/MediaPlayer2 under org.mpris.MediaPlayer2.orbisonic).
//
// Every call runs the same Transport action as the window's button, a
// moment later on the event loop, so the bus reply never waits for a run
// step or a box. State goes out as PropertiesChanged and the track-list
// signals, found by comparing with what was last sent (the player's state
// every 250 ms and after each transport sequence; the track list when the
// play list says it changed). All sends are asynchronous. Seeking is not
// offered (CanSeek false, Position 0).
//
// It is handed the transport, the play list and the knobs, and the two
// window actions it needs. GUI thread only. What it is handed outlives it.
#pragma once

#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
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

class Mpris : public QObject {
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
  void openUri(const QString& uri);

  // org.mpris.MediaPlayer2.Player state.
  QString playbackStatus() const;
  QVariantMap metadata() const;
  // The sound-speed knob's factor; setting moves the knob as a turn would.
  double rate() const;
  void setRate(double rate);
  double minimumRate() const;
  double maximumRate() const;
  bool canPlay() const;
  bool canPause() const;
  bool canGoNext() const;
  bool canGoPrevious() const;

  // org.mpris.MediaPlayer2.TrackList.
  QList<QDBusObjectPath> tracks() const;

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
  // Plays once the running sequence (the open) has ended.
  void playWhenIdle();
  bool playing() const;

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
};

}  // namespace orbi
