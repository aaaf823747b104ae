#include "orbisonic/mpris/open_uri.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <QUrl>
#include <cerrno>
#include <cstring>

#include "common/media/audio_types.h"
#include "common/media/decoder.h"

namespace orbi {
namespace {

OpenUriTarget refused(QString why) { return {QString(), false, std::move(why)}; }

// Why the file cannot be read as data ("" when it can): it must be a
// regular file (never a FIFO or a device that would block or never end).
QString unreadable(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  struct stat st {};
  if (::stat(name.constData(), &st) != 0)
    return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
  if (!S_ISREG(st.st_mode)) return QStringLiteral("%1 is not a regular file.").arg(path);
  const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return QStringLiteral("%1 cannot be read: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
  ::close(fd);
  return {};
}

}  // namespace

OpenUriTarget checkOpenUri(const QString& uri) {
  // Tolerant, as a desktop hands over what the user typed ("file:///a b.wav").
  const QUrl url(uri);
  if (!url.isValid()) return refused(QStringLiteral("%1 is not a valid address.").arg(uri));
  if (url.scheme() != QLatin1String("file"))
    return refused(QStringLiteral("Only file:// addresses are opened, not %1.").arg(uri));
  if (!url.host().isEmpty() && url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
    return refused(QStringLiteral("%1 is on another host.").arg(uri));
  // The path as the file system spells it: a NUL would cut it short there.
  const QString path = url.path(QUrl::FullyDecoded);
  if (path.contains(QChar(0))) return refused(QStringLiteral("The file name in %1 holds a NUL character.").arg(uri));
  if (path.isEmpty() || !path.startsWith(QLatin1Char('/')))
    return refused(QStringLiteral("%1 names no file.").arg(uri));
  OpenUriTarget target{path, QFileInfo(path).suffix().compare(QLatin1String("phx"), Qt::CaseInsensitive) == 0, {}};
  if (!target.playList && !media::hasAudioExtension(QFileInfo(path).fileName().toStdString()))
    return refused(QStringLiteral("%1 is not an audio file or a play list.").arg(path));
  if (QString why = unreadable(path); !why.isEmpty()) return refused(why);
  if (!target.playList) {
    const media::AudioInfo info = media::describeAudio(path.toStdString());
    if (!info.ok)
      return refused(QStringLiteral("%1 is not an audio file the player reads: %2")
                         .arg(path, QString::fromStdString(info.why)));
  }
  return target;
}

}  // namespace orbi
