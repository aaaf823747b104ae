/*
 * Puts the transport and the play list on the session bus as an MPRIS player. start exports the
 * object with its three child adaptors, then asks for the well-known name without waiting, and
 * nameReply withdraws everything unless the answer is primary owner. Bus calls hand their
 * transport action to later, which runs it on the event loop and then polls. poll sends
 * PropertiesChanged with only the keys that differ from sentPlayer_. pollTracks compares each
 * item's metadata with sentTracks_ and emits TrackAdded, TrackRemoved or TrackListReplaced. The
 * 250 ms timer, sequence ends, current-item changes and list changes drive the polls, and nothing
 * goes out while exported_ is false.
 */
#include "orbisonic/mpris/mpris.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include "common/media/audio_types.h"
#include "common/store/keys.h"
#include "common/store/number_text.h"
#include "common/store/settings.h"
#include "orbisonic/controls/knob.h"
#include "orbisonic/controls/sound_knobs.h"
#include "orbisonic/engine/cplaydat.h"
#include "orbisonic/mpris/mpris_adaptors.h"
#include "orbisonic/mpris/open_uri.h"
#include "orbisonic/playlist/play_list.h"
#include "orbisonic/transport/play_place.h"
#include "orbisonic/transport/transport.h"

namespace orbi {
namespace {

constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* kTrackListInterface = "org.mpris.MediaPlayer2.TrackList";
constexpr const char* kTrackPrefix = "/org/orbisonic/track/";
constexpr const char* kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
// RequestName: fail rather than queue; the answer "primary owner".
constexpr uint kDoNotQueue = 4;
constexpr uint kPrimaryOwner = 1;

// "hh:mm:ss" (or fewer fields) as microseconds; -1 when it is not a time.
qint64 timeTextMicroseconds(const std::string& text) {
  const QStringList parts = QString::fromStdString(text).split(QLatin1Char(':'));
  if (text.empty() || parts.size() > 3) return -1;
  qint64 seconds = 0;
  for (const QString& p : parts) {
    bool ok = false;
    const qint64 v = p.toLongLong(&ok);
    if (!ok || v < 0) return -1;
    // Each field shifts the total by 60, so "3:05" gives 185 s and "1:02:03" gives 3723 s,
    // returned as 185000000 and 3723000000. An empty field such as the one in "3:" fails
    // toLongLong and yields -1.
    seconds = seconds * 60 + v;
  }
  return seconds * 1000000;
}


// Equal strings match without touching the file system. Otherwise both are resolved to canonical
// paths, and a file that does not exist gives an empty path, which the isEmpty test keeps from
// matching another missing file.
bool samePath(const QString& a, const QString& b) {
  if (a == b) return true;
  const QString ca = QFileInfo(a).canonicalFilePath();
  return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

}  // namespace

std::unique_ptr<Mpris> Mpris::start(Transport& transport, PlayList& list, SoundKnobs& knobs, MprisWindow window) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return nullptr;
  // The QList<QVariantMap> type must be known to QtDBus before GetTracksMetadata can marshal its
  // reply.
  qDBusRegisterMetaType<QList<QVariantMap>>();
  std::unique_ptr<Mpris> m(new Mpris(transport, list, knobs, std::move(window)));
  // The object is registered before the name is requested, so it is already in place when the name
  // appears. On failure the unique_ptr deletes it with exported_ still false, and the destructor
  // then does nothing on the bus.
  if (!bus.registerObject(QString::fromLatin1(kObjectPath), m.get(), QDBusConnection::ExportAdaptors)) return nullptr;
  m->exported_ = true;
  QDBusMessage ask =
      QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                     QStringLiteral("org.freedesktop.DBus"), QStringLiteral("RequestName"));
  ask << QString::fromLatin1(kServiceName) << kDoNotQueue;
  // The watcher is a child of the new object, so it is deleted with it if the answer never comes.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(ask), m.get());
  Mpris* self = m.get();
  connect(watcher, &QDBusPendingCallWatcher::finished, self, [self](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    const QDBusPendingReply<uint> reply = *w;
    // A failed call counts as code 0, which is not primary owner, so the object withdraws.
    self->nameReply(reply.isError() ? 0 : reply.value());
  });
  return m;
}

Mpris::Mpris(Transport& transport, PlayList& list, SoundKnobs& knobs, MprisWindow window)
    : transport_(transport), list_(list), knobs_(knobs), window_(std::move(window)) {
  // Children of this object: exported with it.
  new MprisRootAdaptor(*this);
  new MprisPlayerAdaptor(*this);
  trackList_ = new MprisTrackListAdaptor(*this);
  // std::clamp passes NaN through unchanged, because every comparison with it is false, so the
  // next line resets a NaN to full volume.
  volume_ = std::clamp(SharedSettings::instance().readReal(keys::MasterVolume, 1.0), 0.0, 1.0);
  if (!std::isfinite(volume_)) volume_ = 1.0;

  // Seeding what was "sent" with the present state means the first poll only sends real changes,
  // not every property.
  sentPlayer_ = playerState();
  for (int i = 1; i <= list_.count(); ++i) sentTracks_.push_back(trackMetadata(i));
  poll_.setInterval(kPollMs);
  connect(&poll_, &QTimer::timeout, this, &Mpris::poll);
  connect(&transport_, &Transport::sequenceEnded, this, &Mpris::poll);
  poll_.start();
  // One look after a batch of list changes (a drop adds many items).
  listChanged_.setSingleShot(true);
  listChanged_.setInterval(0);
  connect(&listChanged_, &QTimer::timeout, this, &Mpris::pollTracks);
  // A zero-interval single-shot timer restarted by several signals in one pass fires once, so a
  // batch of additions costs a single pollTracks.
  connect(&list_, &PlayList::itemsAdded, &listChanged_, qOverload<>(&QTimer::start));
  connect(&list_, &PlayList::itemsRemoved, &listChanged_, qOverload<>(&QTimer::start));
  connect(&list_, &PlayList::currentChanged, this, &Mpris::poll);
  connect(&transport_.place(), &PlayPlace::seeked, this, &Mpris::seeked);
}

Mpris::~Mpris() {
  // exported_ is false after a failed registration or a refused name, and there is then nothing to
  // unregister or release.
  if (!exported_) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  bus.unregisterObject(QString::fromLatin1(kObjectPath));
  // Fire and forget: the bus drops the name with the connection anyway.
  QDBusMessage release =
      QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                     QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReleaseName"));
  release << QString::fromLatin1(kServiceName);
  bus.send(release);
}

void Mpris::nameReply(uint code) {
  // Every other answer, including 0 from a failed call, takes the object off the bus and stops
  // both timers. As a result, every later poll and pollTracks returns at once.
  if (code == kPrimaryOwner) return;
  // Another player of ours has the name: this one stays off the bus.
  poll_.stop();
  listChanged_.stop();
  QDBusConnection::sessionBus().unregisterObject(QString::fromLatin1(kObjectPath));
  exported_ = false;
}

QDBusObjectPath Mpris::trackPath(int item) {
  return QDBusObjectPath(QString::fromLatin1(kTrackPrefix) + QString::number(item));
}

// Returns 0 for a path outside the prefix or with a non-numeric tail, so "/org/orbisonic/track/7"
// gives 7 and anything foreign gives 0. Item 0 is never in the list, so trackMetadata answers it
// with an empty map.
int Mpris::trackItem(const QDBusObjectPath& path) {
  const QString p = path.path();
  const QString prefix = QString::fromLatin1(kTrackPrefix);
  if (!p.startsWith(prefix)) return 0;
  bool ok = false;
  const int i = p.mid(prefix.size()).toInt(&ok);
  return ok ? i : 0;
}

QVariantMap Mpris::trackMetadata(int item) const {
  // Items are 1-based. The url is added only for a non-empty path, and the length only when the
  // list's time text parses.
  if (item < 1 || item > list_.count()) return {};
  QVariantMap meta;
  meta.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(trackPath(item)));
  meta.insert(QStringLiteral("xesam:title"), QString::fromStdString(list_.name(item)));
  const std::string path = list_.path(item);
  if (!path.empty())
    meta.insert(QStringLiteral("xesam:url"), QUrl::fromLocalFile(QString::fromStdString(path)).toString());
  const qint64 length = timeTextMicroseconds(list_.timeText(item));
  if (length >= 0) meta.insert(QStringLiteral("mpris:length"), QVariant::fromValue(length));
  return meta;
}

void Mpris::later(std::function<void()> action) {
  // Because this is the context object, the queued action is dropped if the object is destroyed
  // first.
  QTimer::singleShot(0, this, [this, action = std::move(action)] {
    action();
    // A pause and a resume within one poll would otherwise go unseen.
    poll();
  });
}

void Mpris::raise() {
  later([this] {
    if (window_.raise) window_.raise();
  });
}

void Mpris::quit() {
  // Unlike later, no poll follows this action.
  QTimer::singleShot(0, this, [this] {
    if (window_.quit) window_.quit();
  });
}

bool Mpris::playing() const { return transport_.state().playing(); }

// The actions run from the event loop, so the bus gets its reply at once
// and a box or a run step never holds a caller.
void Mpris::play() {
  // A paused run resumes, a stopped one starts, and a playing one is left as it is.
  later([this] {
    if (transport_.state().RunPaused)
      transport_.Resume();
    else if (!playing())
      transport_.Play();
  });
}

void Mpris::pause() {
  later([this] {
    const RunState& t = transport_.state();
    // Only a file or CD source that is playing and not already paused is paused; any other state
    // ignores the call.
    if ((t.WavSourceOn || t.CdSourceOn) && playing() && !t.RunPaused) transport_.Pause();
  });
}

void Mpris::playPause() {
  later([this] {
    // The choice uses the state at the time the queued action runs. pause() and play() queue once
    // more, so the real action comes one event-loop turn later and two polls follow.
    const RunState& t = transport_.state();
    if (playing() && !t.RunPaused)
      pause();
    else
      play();
  });
}

void Mpris::stop() {
  later([this] { transport_.Stop(); });
}

void Mpris::next() {
  later([this] { transport_.Next(); });
}

void Mpris::previous() {
  later([this] { transport_.Previous(); });
}

void Mpris::openUri(const QString& uri) {
  // The check runs inside the bus call, so a refusal goes back as that call's error reply. A
  // direct call that is not from D-Bus just returns.
  const OpenUriTarget target = checkOpenUri(uri);
  if (!target.refusal.isEmpty()) {
    // The caller hears why; the list and the run stay as they are.
    if (calledFromDBus()) sendErrorReply(QDBusError::InvalidArgs, target.refusal);
    return;
  }
  const QString path = target.path;
  const bool playList = target.playList;
  // path and playList are copied into the lambda because target is gone by the time it runs.
  later([this, path, playList] {
    transport_.openFiles({path.toStdString()});
    // Opening a play list is the whole action, while a single file still has to be found in the
    // list and played.
    if (!playList) playWhenIdle(path);
  });
}

void Mpris::goTo(const QDBusObjectPath& track) {
  const int item = trackItem(track);
  later([this, item] { transport_.playItem(item); });
}

void Mpris::playWhenIdle(const QString& path) {
  // The item the open added: the last one of that file (a file the list
  // refused has none, and nothing plays).
  const auto playOpened = [this, path] {
    // Searching from the end picks the item this open added, even when the same file is already
    // earlier in the list.
    for (int i = list_.count(); i >= 1; --i) {
      if (samePath(QString::fromStdString(list_.path(i)), path)) {
        transport_.playItem(i);
        return;
      }
    }
  };
  if (!transport_.busy()) {
    playOpened();
    return;
  }
  // Connected after the open's own wait for an earlier sequence, so when
  // that one ends the open has started and this waits for it in turn.
  auto* once = new QObject(this);
  connect(&transport_, &Transport::sequenceEnded, once, [this, once, playOpened] {
    // Another sequence is still running, so the lambda keeps waiting for a later sequenceEnded.
    if (transport_.busy()) return;
    once->deleteLater();
    playOpened();
  });
}

QString Mpris::playbackStatus() const {
  // What will be true once a start going on and a queued call have run.
  if (!transport_.intendedPlaying()) return QStringLiteral("Stopped");
  return transport_.intendedPaused() ? QStringLiteral("Paused") : QStringLiteral("Playing");
}

QVariantMap Mpris::metadata() const {
  // An item out of range gives empty metadata, and the reply then carries only the NoTrack id.
  QVariantMap meta = trackMetadata(transport_.soundingItem());
  if (meta.isEmpty()) meta.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(kNoTrack)));
  return meta;
}

QList<QDBusObjectPath> Mpris::tracks() const {
  QList<QDBusObjectPath> out;
  for (int i = 1; i <= list_.count(); ++i) out.push_back(trackPath(i));
  return out;
}

QVariantMap Mpris::playerState() const {
  // Position is not among these keys, so it never goes out in PropertiesChanged; jumps reach
  // clients as Seeked.
  return {
      {QStringLiteral("PlaybackStatus"), playbackStatus()},
      {QStringLiteral("Metadata"), metadata()},
      {QStringLiteral("Rate"), rate()},
      {QStringLiteral("MinimumRate"), minimumRate()},
      {QStringLiteral("MaximumRate"), maximumRate()},
      {QStringLiteral("Volume"), volume()},
      {QStringLiteral("CanPlay"), canPlay()},
      {QStringLiteral("CanPause"), canPause()},
      {QStringLiteral("CanGoNext"), canGoNext()},
      {QStringLiteral("CanGoPrevious"), canGoPrevious()},
      {QStringLiteral("CanSeek"), canSeek()},
  };
}

void Mpris::poll() {
  if (!exported_) return;
  // Counting the played bytes on every poll keeps position_ current even when no client asks for
  // Position.
  advancePosition();
  const QVariantMap now = playerState();
  QVariantMap changed;
  for (auto it = now.cbegin(); it != now.cend(); ++it)
    if (sentPlayer_.value(it.key()) != it.value()) changed.insert(it.key(), it.value());
  sentPlayer_ = now;
  if (!changed.isEmpty()) sendChanged(QString::fromLatin1(kPlayerInterface), changed, {});
  pollTracks();
}

void Mpris::pollTracks() {
  if (!exported_) return;
  std::vector<QVariantMap> now;
  for (int i = 1; i <= list_.count(); ++i) now.push_back(trackMetadata(i));
  if (now == sentTracks_) return;
  const size_t common = std::min(now.size(), sentTracks_.size());
  // Item numbers are the track ids, so a change anywhere but the end renumbers the tracks that
  // follow it.
  const bool samePrefix = std::equal(now.begin(), now.begin() + common, sentTracks_.begin());
  // Track ids are item numbers: only a change at the end keeps the others'.
  if (samePrefix && now.size() > sentTracks_.size()) {
    // For example, growing from 3 items to 5 with the first 3 unchanged emits TrackAdded for items
    // 4 and 5, each after the path of the item before it. Index 0 can only come up when the list
    // was empty, and that track goes after NoTrack.
    for (size_t i = common; i < now.size(); ++i)
      emit trackList_->TrackAdded(now[i], i == 0 ? QDBusObjectPath(kNoTrack) : trackPath(static_cast<int>(i)));
  } else if (samePrefix && now.size() < sentTracks_.size()) {
    // Shrinking from 5 to 3 removes tracks 5 and then 4, from the end down.
    for (size_t i = sentTracks_.size(); i > common; --i) emit trackList_->TrackRemoved(trackPath(static_cast<int>(i)));
  } else {
    emit trackList_->TrackListReplaced(tracks(),
                                       metadata().value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>());
  }
  sentTracks_ = std::move(now);
  // Tracks is sent as invalidated with no value, so clients read it again when they need it.
  sendChanged(QString::fromLatin1(kTrackListInterface), {}, {QStringLiteral("Tracks")});
}

void Mpris::sendChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated) {
  QDBusMessage signal =
      QDBusMessage::createSignal(QString::fromLatin1(kObjectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
                                 QStringLiteral("PropertiesChanged"));
  signal << interface << changed << invalidated;
  QDBusConnection::sessionBus().send(signal);
}

}  // namespace orbi
