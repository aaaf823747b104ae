#include "orbisonic/window/instance_channel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStringDecoder>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "orbisonic/window/startup.h"

namespace orbi {
namespace {

constexpr char kHeader[] = "ORBISONIC-OPEN 1\n";
constexpr qsizetype kHeaderBytes = sizeof kHeader - 1;
constexpr char kAnswer[] = "OK\n";
constexpr qsizetype kAnswerBytes = sizeof kAnswer - 1;

bool peerIsOurUser(qintptr fd) {
  if (fd < 0) return false;
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
    return false;
  return cred.uid == ::getuid();
}

int remainingMs(const QDeadlineTimer& deadline) {
  return static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 1, 60000));
}

}  // namespace

// One connection: its socket, its bytes so far and its deadline. Deletes
// itself when the message is answered or the peer is dropped.
class InstanceChannel::Peer : public QObject {
 public:
  Peer(InstanceChannel* channel, QLocalSocket* socket) : QObject(channel), channel_(channel), socket_(socket) {
    ++channel_->peers_;
    socket_->setParent(this);
    connect(&timer_, &QTimer::timeout, this, &Peer::drop);
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.start(kPeerTimeoutMs);
    connect(socket_, &QLocalSocket::readyRead, this, &Peer::read);
    connect(socket_, &QLocalSocket::disconnected, this, &Peer::finish);
    read();  // bytes may have come with the connection
  }
  ~Peer() override {
    --channel_->peers_;
    // A slot is free: a connection that waits for one is served now.
    QMetaObject::invokeMethod(channel_, [channel = channel_] { channel->accept(); }, Qt::QueuedConnection);
  }

 private:
  enum class Parse { Incomplete, Done, Bad };

  void read() {
    if (done_) return;
    // Never holds more than one byte beyond the bound.
    buffer_ += socket_->read(kMaxMessageBytes + 1 - buffer_.size());
    if (buffer_.size() > kMaxMessageBytes) return drop();
    switch (parse()) {
      case Parse::Incomplete:
        return;
      case Parse::Bad:
        return drop();
      case Parse::Done:
        break;
    }
    done_ = true;
    socket_->write(kAnswer, kAnswerBytes);
    socket_->disconnectFromServer();  // after the answer is written
    QMetaObject::invokeMethod(
        channel_, [channel = channel_, paths = std::move(paths_)] { emit channel->filesReceived(paths); },
        Qt::QueuedConnection);
    if (socket_->state() == QLocalSocket::UnconnectedState) finish();
  }

  // Goes on from where the last call stopped.
  Parse parse() {
    if (parsed_ == 0) {
      const qsizetype n = std::min(buffer_.size(), kHeaderBytes);
      if (std::memcmp(buffer_.constData(), kHeader, static_cast<size_t>(n)) != 0) return Parse::Bad;
      if (n < kHeaderBytes) return Parse::Incomplete;
      parsed_ = kHeaderBytes;
    }
    for (;;) {
      const qsizetype end = buffer_.indexOf('\0', parsed_);
      if (end < 0) return Parse::Incomplete;
      const QByteArrayView bytes = QByteArrayView(buffer_).sliced(parsed_, end - parsed_);
      parsed_ = end + 1;
      if (bytes.isEmpty()) return parsed_ == buffer_.size() && !paths_.isEmpty() ? Parse::Done : Parse::Bad;
      if (bytes[0] != '/' || paths_.size() >= kMaxPaths) return Parse::Bad;
      QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
      QString path = utf8(bytes);
      if (utf8.hasError()) return Parse::Bad;
      paths_.push_back(std::move(path));
    }
  }

  void drop() {
    timer_.stop();
    done_ = true;
    socket_->abort();
    deleteLater();
  }

  void finish() {
    timer_.stop();
    deleteLater();
  }

  InstanceChannel* channel_;
  QLocalSocket* socket_;
  QTimer timer_;
  QByteArray buffer_;
  qsizetype parsed_ = 0;
  QStringList paths_;
  bool done_ = false;
};

QString InstanceChannel::socketPath() {
  QString path = QString::fromStdString(InstanceLock::path());
  if (path.endsWith(QLatin1String(".lock"))) path.chop(5);
  return path + QLatin1String(".sock");
}

InstanceChannel::InstanceChannel(QObject* parent) : QObject(parent) {}

InstanceChannel::~InstanceChannel() {
  // Peers first: their destructors count down on this object.
  const QObjectList children = this->children();
  for (QObject* child : children)
    if (auto* peer = dynamic_cast<Peer*>(child)) delete peer;
  delete server_;  // closes and removes the socket file
}

bool InstanceChannel::listen(const QString& path) {
  if (server_) return server_->isListening();
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // Left by an instance that crashed; the lock says none runs now.
  QLocalServer::removeServer(path);
  connect(server_, &QLocalServer::newConnection, this, &InstanceChannel::accept);
  return server_->listen(path);
}

void InstanceChannel::accept() {
  // Beyond the slots a connection stays queued (its sender's own deadline
  // bounds the wait) rather than being dropped: idle clients holding every
  // slot must not make a second start lose its files.
  while (server_ && peers_ < kMaxPeers) {
    QLocalSocket* socket = server_->nextPendingConnection();
    if (!socket) return;
    if (!peerIsOurUser(socket->socketDescriptor())) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    new Peer(this, socket);
  }
}

bool InstanceChannel::send(const QStringList& absolutePaths, const QString& path, int timeoutMs) {
  if (absolutePaths.isEmpty() || absolutePaths.size() > kMaxPaths) return false;
  QByteArray message(kHeader, kHeaderBytes);
  for (const QString& p : absolutePaths) {
    const QByteArray bytes = p.toUtf8();
    if (!bytes.startsWith('/') || bytes.contains('\0')) return false;
    message += bytes;
    message += '\0';
  }
  message += '\0';
  if (message.size() > kMaxMessageBytes) return false;

  const QDeadlineTimer deadline(timeoutMs);
  QLocalSocket socket;
  for (;;) {
    socket.connectToServer(path);
    if (socket.waitForConnected(remainingMs(deadline))) break;
    const auto error = socket.error();
    socket.abort();
    // No server yet: the running instance may be between its lock and its
    // server, a moment at its own start.
    if (deadline.hasExpired() ||
        (error != QLocalSocket::ServerNotFoundError && error != QLocalSocket::ConnectionRefusedError))
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!peerIsOurUser(socket.socketDescriptor())) return false;

  socket.write(message);
  while (socket.bytesToWrite() > 0)
    if (deadline.hasExpired() || !socket.waitForBytesWritten(remainingMs(deadline))) return false;
  QByteArray answer;
  while (answer.size() < kAnswerBytes) {
    if (socket.bytesAvailable() == 0 && (deadline.hasExpired() || !socket.waitForReadyRead(remainingMs(deadline))))
      return false;
    answer += socket.read(kAnswerBytes - answer.size());
  }
  return answer == QByteArray(kAnswer, kAnswerBytes);
}

}  // namespace orbi
