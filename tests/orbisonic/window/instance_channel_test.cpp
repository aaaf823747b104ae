// The hand-off of files to the running instance: this test holds the
// instance lock and serves the channel, the real Orbisonic program is the
// second start. Then the server's bounds with raw peers.
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QLocalSocket>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orbisonic/window/instance_channel.h"
#include "orbisonic/window/startup.h"
#include "tests/support/process.h"
#include "tests/support/qt_app.h"
#include "tests/support/testenv.h"

namespace orbi {
namespace {

class InstanceChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtimeDir = dir.path("run");
    ::mkdir(runtimeDir.c_str(), 0700);
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) oldRuntimeDir = old;
    ::setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
    ::setenv("ORBISONIC_BOXES", "stderr", 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    test::qtApp();
  }
  void TearDown() override {
    ::unsetenv("ORBISONIC_BOXES");
    if (oldRuntimeDir)
      ::setenv("XDG_RUNTIME_DIR", oldRuntimeDir->c_str(), 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
  }

  test::TempAppDir dir;
  std::string runtimeDir;
  std::optional<std::string> oldRuntimeDir;
};

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

QByteArray message(std::initializer_list<QByteArray> paths) {
  QByteArray m("ORBISONIC-OPEN 1\n");
  for (const QByteArray& p : paths) m += p + '\0';
  return m + '\0';
}

TEST_F(InstanceChannelTest, SecondStartHandsItsFilesOverOrShowsTheBox) {
  InstanceLock lock;
  ASSERT_TRUE(lock.acquire());
  // The relative name is made absolute against the folder the start is in.
  const std::string program = std::filesystem::absolute(test::binDir() + "/Orbisonic").string();
  const std::string work = dir.path("work");
  ::mkdir(work.c_str(), 0700);
  const auto oldCwd = std::filesystem::current_path();
  std::filesystem::current_path(work);
  const QString here = QString::fromStdString(std::filesystem::current_path().string());
  const std::string first = dir.path("first track.wav");
  test::writeFile(first, {1});
  test::writeFile(work + "/second.wav", {1});

  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool serve;
    int rc;
    QStringList received;
    std::vector<std::string> said;  // in the report of what was left out
  };
  const Case cases[] = {
      {"files, served", {first, "sub/../second.wav"}, true, 0,
       {QString::fromStdString(first), here + "/second.wav"}, {}},
      {"no files", {}, true, 1, {}, {}},
      {"files, nobody answers", {first}, false, 1, {}, {}},
      // Each left out and named; the rest handed over.
      {"missing and non-UTF-8 names", {"gone.wav", first, "bad\xff.wav"}, true, 0, {QString::fromStdString(first)},
       {"Left out of the command line:", "/gone.wav: no such file", "bad\xef\xbf\xbd.wav: the name is not valid UTF-8"}},
      {"nothing usable", {"gone.wav"}, true, 1, {}, {"/gone.wav: no such file"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstanceChannel channel;
    std::vector<QStringList> received;
    QObject::connect(&channel, &InstanceChannel::filesReceived, [&](const QStringList& p) { received.push_back(p); });
    if (c.serve) {
      ASSERT_TRUE(channel.listen());
    }

    std::vector<std::string> argv{program};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const std::string errPath = dir.path("second" + std::to_string(n++) + ".err");
    test::Process second(argv, "", errPath);
    ASSERT_TRUE(second.started());
    if (!c.received.isEmpty()) {
      EXPECT_TRUE(test::pumpUntil([&] { return !received.empty(); }, 10000));
    }
    const auto rc = second.wait(10000);
    QCoreApplication::processEvents();
    ASSERT_TRUE(rc.has_value());
    EXPECT_EQ(*rc, c.rc);
    const auto bytes = test::readFile(errPath);
    const std::string err(bytes.begin(), bytes.end());
    EXPECT_EQ(count(err, "Orbisonic already running"), c.rc == 0 ? 0 : 1) << err;
    for (const std::string& words : c.said) EXPECT_EQ(count(err, words), 1) << words << " in " << err;
    if (c.said.empty()) {
      EXPECT_EQ(count(err, "Left out"), 0) << err;
    }
    if (c.received.isEmpty())
      EXPECT_TRUE(received.empty());
    else
      EXPECT_EQ(received, std::vector<QStringList>{c.received});
  }
  std::filesystem::current_path(oldCwd);
}

// A peer that says nothing holds the server for no one but itself and is
// dropped at the timeout; malformed and oversized messages are dropped
// without an answer; good clients are served before and after.
TEST_F(InstanceChannelTest, BadPeersAreDroppedGoodOnesServed) {
  const QString path = QString::fromStdString(dir.path("o.sock"));
  InstanceChannel channel;
  std::vector<QStringList> received;
  QObject::connect(&channel, &InstanceChannel::filesReceived, [&](const QStringList& p) { received.push_back(p); });
  ASSERT_TRUE(channel.listen(path));

  QLocalSocket silent;
  QElapsedTimer silentFor;
  silentFor.start();
  silent.connectToServer(path);
  ASSERT_TRUE(test::pumpUntil([&] { return silent.state() == QLocalSocket::ConnectedState; }, 5000));

  // Sends raw bytes; returns what came back once the server closed.
  auto exchange = [&](const QByteArray& bytes) {
    QLocalSocket peer;
    QByteArray answer;
    QObject::connect(&peer, &QLocalSocket::readyRead, [&] { answer += peer.readAll(); });
    peer.connectToServer(path);
    peer.write(bytes);
    EXPECT_TRUE(test::pumpUntil([&] { return peer.state() == QLocalSocket::UnconnectedState; }, 5000));
    return answer;
  };

  // Any byte but NUL, a line break too; UTF-8 as sent.
  const QString odd = QStringLiteral("/tmp/Ünïcode and\nline break.wav");
  EXPECT_EQ(exchange(message({"/music/a.wav", odd.toUtf8()})), QByteArray("OK\n"));
  EXPECT_TRUE(test::pumpUntil([&] { return received.size() == 1; }, 5000));
  EXPECT_EQ(received.at(0), (QStringList{QStringLiteral("/music/a.wav"), odd}));
  EXPECT_EQ(silent.state(), QLocalSocket::ConnectedState);

  QByteArray tooMany("ORBISONIC-OPEN 1\n");
  for (int i = 0; i <= InstanceChannel::kMaxPaths; ++i) tooMany += QByteArray("/a.wav") + '\0';
  tooMany += '\0';
  struct Bad {
    const char* name;
    QByteArray bytes;
  };
  const Bad bad[] = {
      {"oversized", QByteArray("ORBISONIC-OPEN 1\n/") + QByteArray(InstanceChannel::kMaxMessageBytes, 'a')},
      {"other protocol", QByteArray("ORBISONIC-OPEN 2\n/a.wav\0\0", 25)},
      {"relative path", message({"a.wav"})},
      {"not UTF-8", message({"/\xff.wav"})},
      {"no paths", message({})},
      {"too many paths", tooMany},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    EXPECT_EQ(exchange(b.bytes), QByteArray());
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(received.size(), 1u);

  ASSERT_TRUE(test::pumpUntil([&] { return silent.state() == QLocalSocket::UnconnectedState; },
                              InstanceChannel::kPeerTimeoutMs + 3000));
  EXPECT_GE(silentFor.elapsed(), InstanceChannel::kPeerTimeoutMs);

  // The client of a second start, on its own thread as in its own process.
  EXPECT_FALSE(InstanceChannel::send({}, path));
  EXPECT_FALSE(InstanceChannel::send({QStringLiteral("relative.wav")}, path));
  auto sent = std::async(std::launch::async, [&] { return InstanceChannel::send({QStringLiteral("/b.wav")}, path); });
  EXPECT_TRUE(test::pumpUntil([&] { return received.size() == 2; }, 5000));
  EXPECT_TRUE(sent.get());
  EXPECT_EQ(received.back(), QStringList{QStringLiteral("/b.wav")});
}

// Idle clients in every slot: a second start waits for one to free (an
// idle peer is dropped at its timeout) instead of losing its files.
TEST_F(InstanceChannelTest, ASecondStartWaitsForASlotHeldByIdleClients) {
  const QString path = QString::fromStdString(dir.path("full.sock"));
  InstanceChannel channel;
  std::vector<QStringList> received;
  QObject::connect(&channel, &InstanceChannel::filesReceived, [&](const QStringList& p) { received.push_back(p); });
  ASSERT_TRUE(channel.listen(path));
  std::vector<std::unique_ptr<QLocalSocket>> idle;
  for (int i = 0; i < InstanceChannel::kMaxPeers; ++i) {
    idle.push_back(std::make_unique<QLocalSocket>());
    idle.back()->connectToServer(path);
  }
  ASSERT_TRUE(test::pumpUntil(
      [&] {
        return std::ranges::all_of(idle, [](const auto& s) { return s->state() == QLocalSocket::ConnectedState; });
      },
      5000));
  QElapsedTimer clock;
  clock.start();
  auto sent = std::async(std::launch::async, [&] { return InstanceChannel::send({QStringLiteral("/c.wav")}, path); });
  EXPECT_TRUE(test::pumpUntil([&] { return received.size() == 1; }, InstanceChannel::kSendTimeoutMs + 1000));
  EXPECT_TRUE(sent.get());
  EXPECT_LT(clock.elapsed(), InstanceChannel::kSendTimeoutMs);
  EXPECT_EQ(received, std::vector<QStringList>{QStringList{QStringLiteral("/c.wav")}});
}

}  // namespace
}  // namespace orbi
