// The three MPRIS interfaces of Mpris as D-Bus adaptors: each property and
// method forwards to the Mpris object they are children of. GUI thread only.
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QList>
#include <QStringList>
#include <QVariantMap>

namespace orbi {

class Mpris;

// The Q_CLASSINFO line names the D-Bus interface. Each Q_PROPERTY name is the property as clients
// see it, read through the lowercase getter below.
class MprisRootAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
  Q_PROPERTY(bool CanQuit READ canQuit)
  Q_PROPERTY(bool CanRaise READ canRaise)
  Q_PROPERTY(bool HasTrackList READ hasTrackList)
  Q_PROPERTY(QString Identity READ identity)
  Q_PROPERTY(QString DesktopEntry READ desktopEntry)
  Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
  Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)

 public:
  MprisRootAdaptor(Mpris& mpris);
  bool canQuit() const { return true; }
  bool canRaise() const { return true; }
  bool hasTrackList() const { return true; }
  QString identity() const;
  QString desktopEntry() const;
  QStringList supportedUriSchemes() const;
  QStringList supportedMimeTypes() const;

 public slots:
  void Raise();
  void Quit();

 private:
  // The adaptor is a child of this Mpris object, so the reference stays valid for as long as the
  // adaptor exists.
  Mpris& m_;
};

// Rate and Volume are the only writable properties, and their setters forward to Mpris.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
  Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
  Q_PROPERTY(QVariantMap Metadata READ metadata)
  Q_PROPERTY(double Rate READ rate WRITE setRate)
  Q_PROPERTY(double MinimumRate READ minimumRate)
  Q_PROPERTY(double MaximumRate READ maximumRate)
  Q_PROPERTY(double Volume READ volume WRITE setVolume)
  Q_PROPERTY(qlonglong Position READ position)
  Q_PROPERTY(bool CanGoNext READ canGoNext)
  Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
  Q_PROPERTY(bool CanPlay READ canPlay)
  Q_PROPERTY(bool CanPause READ canPause)
  Q_PROPERTY(bool CanSeek READ canSeek)
  Q_PROPERTY(bool CanControl READ canControl)

 public:
  MprisPlayerAdaptor(Mpris& mpris);
  QString playbackStatus() const;
  QVariantMap metadata() const;
  double rate() const;
  void setRate(double rate);
  double minimumRate() const;
  double maximumRate() const;
  // The master volume over the trajectory's (the skin shows none).
  double volume() const;
  void setVolume(double volume);
  qlonglong position() const;
  bool canGoNext() const;
  bool canGoPrevious() const;
  bool canPlay() const;
  bool canPause() const;
  bool canSeek() const;
  // Always true, so clients show the controls and rely on the Can* properties for each action.
  bool canControl() const { return true; }

 public slots:
  void Next();
  void Previous();
  void Pause();
  void PlayPause();
  void Stop();
  void Play();
  void Seek(qlonglong offset);
  void SetPosition(const QDBusObjectPath& track, qlonglong position);
  void OpenUri(const QString& uri);

 signals:
  // Carries the new position in microseconds and is emitted only when Mpris::seeked is.
  void Seeked(qlonglong position);

 private:
  Mpris& m_;
};

// CanEditTracks reports false, and AddTrack and RemoveTrack accept calls without doing anything,
// so clients can read the list and play items but not edit them.
class MprisTrackListAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.TrackList")
  Q_PROPERTY(QList<QDBusObjectPath> Tracks READ tracks)
  Q_PROPERTY(bool CanEditTracks READ canEditTracks)

 public:
  MprisTrackListAdaptor(Mpris& mpris);
  QList<QDBusObjectPath> tracks() const;
  bool canEditTracks() const { return false; }

 public slots:
  // Each id is turned back into an item number through Mpris::trackItem.
  QList<QVariantMap> GetTracksMetadata(const QList<QDBusObjectPath>& ids);
  // The list is not editable over the bus; GoTo plays an item.
  void AddTrack(const QString&, const QDBusObjectPath&, bool) {}
  void RemoveTrack(const QDBusObjectPath&) {}
  void GoTo(const QDBusObjectPath& track);

 signals:
  void TrackListReplaced(const QList<QDBusObjectPath>& tracks, const QDBusObjectPath& current);
  // after is the id of the track the new one follows, or NoTrack when it goes first.
  void TrackAdded(const QVariantMap& metadata, const QDBusObjectPath& after);
  void TrackRemoved(const QDBusObjectPath& track);
  void TrackMetadataChanged(const QDBusObjectPath& track, const QVariantMap& metadata);

 private:
  Mpris& m_;
};

}  // namespace orbi
