// Whole reads and writes: resumed after signals (a handler installed
// without SA_RESTART, so blocked calls really fail with EINTR) and short
// transfers; the end of a file tells itself from an error by errno.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/fdio.h"
#include "tests/support/testenv.h"

using namespace orbi;

namespace {

std::atomic<int> g_signals{0};
void onSignal(int) { g_signals.fetch_add(1); }

// SIGUSR1 interrupts blocking calls for the life of the object.
class InterruptingSignal {
 public:
  InterruptingSignal() {
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART
    sigaction(SIGUSR1, &sa, &old_);
  }
  ~InterruptingSignal() { sigaction(SIGUSR1, &old_, nullptr); }

 private:
  struct sigaction old_ {};
};

// Signals `target` every half millisecond until stop is set.
std::thread pester(pthread_t target, const std::atomic<bool>& stop) {
  return std::thread([target, &stop] {
    while (!stop.load()) {
      pthread_kill(target, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });
}

std::vector<unsigned char> pattern(std::size_t n) {
  std::vector<unsigned char> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i * 131 + i / 251);
  return v;
}

}  // namespace

// A writer held up by a full pipe and signalled all the while still puts
// every byte through once, in order; the reader, signalled too, gets them
// all and then the end with errno 0.
TEST(FdIo, PipeTransfersSurviveSignals) {
  InterruptingSignal sig;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const auto data = pattern(1 << 19);  // many times a pipe's buffer
  std::atomic<bool> stop{false};
  std::atomic<bool> wrote{false};
  int writeErrno = 0;
  std::thread writer([&] {
    wrote = writeFully(fds[1], data.data(), data.size());
    writeErrno = errno;
    ::close(fds[1]);
  });
  std::thread pestWriter = pester(writer.native_handle(), stop);
  std::thread pestReader = pester(pthread_self(), stop);
  std::vector<unsigned char> got(data.size() + 100);
  std::size_t total = 0;
  // Small pieces, so the writer blocks again and again.
  while (total < got.size()) {
    const std::size_t n = readFully(fds[0], got.data() + total, std::min<std::size_t>(4096, got.size() - total));
    total += n;
    if (n < 4096) break;
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  const int readErrno = errno;
  stop = true;
  pestWriter.join();
  pestReader.join();
  writer.join();
  ::close(fds[0]);
  EXPECT_TRUE(wrote) << writeErrno;
  ASSERT_EQ(total, data.size());
  got.resize(total);
  EXPECT_TRUE(got == data);
  EXPECT_EQ(readErrno, 0) << "the end of the pipe read as an error";
  EXPECT_GT(g_signals.load(), 10);
}

// A read that was interrupted while waiting and then met the end: the end,
// not the interruption, is what errno says.
TEST(FdIo, EndAfterAnInterruptedWaitIsNotAnError) {
  InterruptingSignal sig;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::atomic<bool> stop{false};
  std::thread pestReader = pester(pthread_self(), stop);
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const unsigned char ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    (void)writeFully(fds[1], ten, sizeof ten);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::close(fds[1]);
  });
  const int before = g_signals.load();
  unsigned char buf[100];
  const std::size_t n = readFully(fds[0], buf, sizeof buf);
  const int err = errno;
  stop = true;
  pestReader.join();
  writer.join();
  ::close(fds[0]);
  EXPECT_EQ(n, 10u);
  EXPECT_EQ(buf[9], 10);
  EXPECT_EQ(err, 0);
  EXPECT_GT(g_signals.load() - before, 10) << "the wait was hardly interrupted";
}

// Files: short reads at the end (whole and at an offset, the file offset
// left alone by pread), and errors told by errno.
TEST(FdIo, ShortFileReadsAndErrors) {
  test::TempAppDir app;
  const std::string path = app.path("short.bin");
  const auto data = pattern(1000);
  const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(out, 0);
  ASSERT_TRUE(writeFully(out, data.data(), data.size()));
  ::close(out);

  const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(in, 0);
  std::vector<unsigned char> buf(4096);
  EXPECT_EQ(preadFully(in, buf.data(), buf.size(), 900), 100u);
  EXPECT_EQ(errno, 0);
  EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 100, data.begin() + 900));
  EXPECT_EQ(preadFully(in, buf.data(), 10, 5000), 0u);
  EXPECT_EQ(errno, 0);
  EXPECT_EQ(readFully(in, buf.data(), 600), 600u);  // from offset 0: pread moved nothing
  EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 600, data.begin()));
  EXPECT_EQ(readFully(in, buf.data(), buf.size()), 400u);
  EXPECT_EQ(errno, 0);
  ::close(in);

  EXPECT_EQ(readFully(in, buf.data(), 10), 0u);  // closed: an error, not the end
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(preadFully(in, buf.data(), 10, 0), 0u);
  EXPECT_EQ(errno, EBADF);
  EXPECT_FALSE(writeFully(in, data.data(), 10));
  EXPECT_EQ(errno, EBADF);
}

namespace {

// A live run's old part goes back to the disk in whole steps; the length,
// the offsets and the part still ahead of the readers stay as they were.
TEST(FreeUpTo, GivesOldBlocksBackAndKeepsOffsets) {
  test::TempAppDir dir;
  const std::string path = dir.path("grow.dat");
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND, 0600);
  ASSERT_GE(fd, 0);
  constexpr std::int64_t kMiB = 1 << 20;
  const std::vector<unsigned char> chunk(kMiB, 0x5a);
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(writeFully(fd, chunk.data(), chunk.size()));
  std::int64_t freed = 0;
  if (!freeUpTo(fd, 5 * kMiB + kMiB / 2, &freed)) GTEST_SKIP() << "no hole punching here: " << std::strerror(errno);
  EXPECT_EQ(freed, 5 * kMiB) << "whole steps only";
  struct stat st {};
  ASSERT_EQ(::fstat(fd, &st), 0);
  EXPECT_EQ(st.st_size, 8 * kMiB);
  EXPECT_LE(static_cast<std::int64_t>(st.st_blocks) * 512, 3 * kMiB + 64 * 1024);
  unsigned char b = 1;
  ASSERT_EQ(preadFully(fd, &b, 1, 2 * kMiB), 1u);
  EXPECT_EQ(b, 0) << "a freed part reads as silence";
  ASSERT_EQ(preadFully(fd, &b, 1, 6 * kMiB), 1u);
  EXPECT_EQ(b, 0x5a);
  EXPECT_TRUE(freeUpTo(fd, 3 * kMiB, &freed));
  EXPECT_EQ(freed, 5 * kMiB) << "never back";
  ASSERT_TRUE(writeFully(fd, chunk.data(), 1));
  ASSERT_EQ(::fstat(fd, &st), 0);
  EXPECT_EQ(st.st_size, 8 * kMiB + 1) << "appends go on at the end";
  ::close(fd);
}

}  // namespace
