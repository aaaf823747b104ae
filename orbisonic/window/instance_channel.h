// The hand-off of files from a second start of Orbisonic to the running one,
// over a local socket beside the instance lock. Only processes of our own
// user are served, in both directions (SO_PEERCRED).
//
// One message per connection, all of it bounded:
//   "ORBISONIC-OPEN 1\n", then each absolute UTF-8 path followed by a NUL
//   byte (a path may hold any byte but NUL, a line break too), then one more
//   NUL. The server answers "OK\n" and closes; anything malformed, too large,
//   or not finished within kPeerTimeoutMs is dropped without an answer.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

namespace orbi {

class InstanceChannel : public QObject {
  Q_OBJECT

 public:
  static constexpr qsizetype kMaxMessageBytes = 1 << 20;
  static constexpr int kMaxPaths = 10000;
  // A peer has this long from its connection to the end of its message.
  static constexpr int kPeerTimeoutMs = 2000;
  // Peers served at the same time; more wait in the server's queue until a
  // peer ends (at most kPeerTimeoutMs later).
  static constexpr int kMaxPeers = 8;
  // The whole of send(): connecting (also while the running instance is
  // between taking its lock and listening), waiting for a free slot,
  // writing and the answer.
  static constexpr int kSendTimeoutMs = kPeerTimeoutMs + 1000;

  // InstanceLock::path() with ".sock" for ".lock".
  static QString socketPath();

  explicit InstanceChannel(QObject* parent = nullptr);
  ~InstanceChannel() override;

  // Starts serving on `path`, replacing a stale socket file there: call it
  // only while holding the instance lock. GUI thread. False when it cannot
  // listen (later starts then get no answer).
  bool listen(const QString& path = socketPath());

  // Client side: hands absolute paths to the instance listening on `path`.
  // Blocks the calling thread for at most timeoutMs and needs no event loop.
  // True only when that instance answered; false also for an empty list, a
  // relative path or a message beyond the bounds above.
  static bool send(const QStringList& absolutePaths, const QString& path = socketPath(),
                   int timeoutMs = kSendTimeoutMs);

 signals:
  // One message's paths, in the order sent; queued after the answer, so a
  // slot may open boxes without holding the sender.
  void filesReceived(const QStringList& paths);

 private:
  class Peer;
  void accept();

  QLocalServer* server_ = nullptr;
  int peers_ = 0;
};

}  // namespace orbi
