/*
 * Binds the three MPRIS interfaces to Mpris. Each adaptor's constructor makes it a child of the
 * Mpris object, so registering that object with ExportAdaptors exports all three, and they are
 * deleted with it. Every property read, setter and slot forwards to the matching Mpris method. The
 * only logic here is the root interface's fixed identity values and the filtering in
 * GetTracksMetadata.
 */
#include "orbisonic/mpris/mpris_adaptors.h"

#include "common/media/audio_types.h"
#include "orbisonic/mpris/mpris.h"

namespace orbi {

MprisRootAdaptor::MprisRootAdaptor(Mpris& mpris) : QDBusAbstractAdaptor(&mpris), m_(mpris) {}
QString MprisRootAdaptor::identity() const { return QStringLiteral("Orbisonic"); }
QString MprisRootAdaptor::desktopEntry() const { return QStringLiteral("io.github.orbisonic.Orbisonic"); }
QStringList MprisRootAdaptor::supportedUriSchemes() const { return {QStringLiteral("file")}; }
QStringList MprisRootAdaptor::supportedMimeTypes() const {
  QStringList types;
  // The string_view is copied with its explicit length, so it does not have to end in a
  // terminator.
  for (std::string_view t : media::audioMimeTypes()) types << QString::fromLatin1(t.data(), qsizetype(t.size()));
  return types;
}
void MprisRootAdaptor::Raise() { m_.raise(); }
void MprisRootAdaptor::Quit() { m_.quit(); }

MprisPlayerAdaptor::MprisPlayerAdaptor(Mpris& mpris) : QDBusAbstractAdaptor(&mpris), m_(mpris) {
  // The Player adaptor turns each Mpris::seeked into the D-Bus Seeked signal with the same
  // microseconds.
  connect(&mpris, &Mpris::seeked, this, &MprisPlayerAdaptor::Seeked);
}
bool MprisPlayerAdaptor::canSeek() const { return m_.canSeek(); }
void MprisPlayerAdaptor::Seek(qlonglong offset) { m_.seek(offset); }
void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& track, qlonglong position) {
  m_.setPosition(track, position);
}
QString MprisPlayerAdaptor::playbackStatus() const { return m_.playbackStatus(); }
QVariantMap MprisPlayerAdaptor::metadata() const { return m_.metadata(); }
double MprisPlayerAdaptor::rate() const { return m_.rate(); }
void MprisPlayerAdaptor::setRate(double rate) { m_.setRate(rate); }
double MprisPlayerAdaptor::minimumRate() const { return m_.minimumRate(); }
double MprisPlayerAdaptor::maximumRate() const { return m_.maximumRate(); }
bool MprisPlayerAdaptor::canGoNext() const { return m_.canGoNext(); }
bool MprisPlayerAdaptor::canGoPrevious() const { return m_.canGoPrevious(); }
bool MprisPlayerAdaptor::canPlay() const { return m_.canPlay(); }
bool MprisPlayerAdaptor::canPause() const { return m_.canPause(); }
void MprisPlayerAdaptor::Next() { m_.next(); }
void MprisPlayerAdaptor::Previous() { m_.previous(); }
void MprisPlayerAdaptor::Pause() { m_.pause(); }
void MprisPlayerAdaptor::PlayPause() { m_.playPause(); }
void MprisPlayerAdaptor::Stop() { m_.stop(); }
void MprisPlayerAdaptor::Play() { m_.play(); }
void MprisPlayerAdaptor::OpenUri(const QString& uri) { m_.openUri(uri); }
double MprisPlayerAdaptor::volume() const { return m_.volume(); }
void MprisPlayerAdaptor::setVolume(double volume) { m_.setVolume(volume); }
qlonglong MprisPlayerAdaptor::position() const { return m_.position(); }

MprisTrackListAdaptor::MprisTrackListAdaptor(Mpris& mpris) : QDBusAbstractAdaptor(&mpris), m_(mpris) {}
QList<QDBusObjectPath> MprisTrackListAdaptor::tracks() const { return m_.tracks(); }
QList<QVariantMap> MprisTrackListAdaptor::GetTracksMetadata(const QList<QDBusObjectPath>& ids) {
  QList<QVariantMap> out;
  for (const QDBusObjectPath& id : ids) {
    // Ids that name no item give empty metadata and are skipped, so the reply can be shorter than
    // the request; the order of the rest is kept.
    QVariantMap meta = m_.trackMetadata(Mpris::trackItem(id));
    if (!meta.isEmpty()) out.push_back(std::move(meta));
  }
  return out;
}
void MprisTrackListAdaptor::GoTo(const QDBusObjectPath& track) { m_.goTo(track); }

}  // namespace orbi
