// The exchange folder: where it is, that it is private, and that a link
// planted in it leads nowhere.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "common/store/protocol.h"
#include "common/store/settings.h"
#include "tests/support/process.h"
#include "tests/support/testenv.h"

using namespace orbi;

namespace {

// Sets (or, with nullopt, unsets) variables for the life of the object.
class Env {
 public:
  void set(const char* name, std::optional<std::string> value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    proto::resetExchangeDirForTesting();
  }
  ~Env() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
      it->second ? ::setenv(it->first, it->second->c_str(), 1) : ::unsetenv(it->first);
    proto::resetExchangeDirForTesting();
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

mode_t modeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

}  // namespace

TEST(ExchangeDir, FromTheSeamTheRuntimeFolderOrTheCacheNeverTmp) {
  using V = std::optional<std::string>;
  struct Case { V seam, runtime, cache, home; std::string dir; };
  for (const Case& c : std::vector<Case>{
           {"/x/y/", "/run/user/7", "/c", "/h", "/x/y"},
           {std::nullopt, "/run/user/7", "/c", "/h", "/run/user/7/orbisonic"},
           {"", "/run/user/7/", std::nullopt, "/h", "/run/user/7/orbisonic"},
           {std::nullopt, std::nullopt, "/c", "/h", "/c/orbisonic"},
           {std::nullopt, "relative", "", "/h", "/h/.cache/orbisonic"},
           {std::nullopt, "", "also/relative", "/h/", "/h/.cache/orbisonic"}}) {
    Env env;
    env.set(proto::kEnvExchangeDir, c.seam);
    env.set("XDG_RUNTIME_DIR", c.runtime);
    env.set("XDG_CACHE_HOME", c.cache);
    env.set("HOME", c.home);
    EXPECT_EQ(proto::exchangeDir(), c.dir) << c.dir;
    EXPECT_EQ(proto::exchangePath("\\Fout.dat"), c.dir + "/FOut.dat");
    // The application folder's old names of the four files lead here too.
    EXPECT_EQ(proto::appPath("/FLEFT.dat"), c.dir + "/FLeft.dat");
  }
}

TEST(ExchangeDir, MadePrivateAndRefusedWhenNotOurOwnPrivateFolder) {
  test::TempAppDir app;
  Env env;
  env.set(proto::kEnvExchangeDir, std::nullopt);
  env.set("XDG_RUNTIME_DIR", std::nullopt);
  env.set("XDG_CACHE_HOME", app.dir() + "/cache/deep");
  std::string why;
  ASSERT_TRUE(proto::prepareExchangeDir(&why)) << why;
  EXPECT_EQ(modeOf(app.dir() + "/cache/deep/orbisonic"), 0700u);
  EXPECT_EQ(modeOf(app.dir() + "/cache/deep"), 0700u);
  EXPECT_TRUE(proto::prepareExchangeDir(&why)) << "a second start finds it ready: " << why;

  ::chmod((app.dir() + "/cache/deep/orbisonic").c_str(), 0755);
  EXPECT_FALSE(proto::prepareExchangeDir(&why));
  EXPECT_NE(why.find("0700"), std::string::npos) << why;

  // A link to a private folder elsewhere is not our folder either.
  ::mkdir((app.dir() + "/elsewhere").c_str(), 0700);
  env.set("XDG_CACHE_HOME", app.dir() + "/linked");
  ::mkdir((app.dir() + "/linked").c_str(), 0700);
  ASSERT_EQ(::symlink((app.dir() + "/elsewhere").c_str(), (app.dir() + "/linked/orbisonic").c_str()), 0);
  why.clear();
  EXPECT_FALSE(proto::prepareExchangeDir(&why));
  EXPECT_FALSE(why.empty());
}

// A link planted as FOut.dat must never lead Tempowarp's output (it
// truncates and writes the file at the start of every run) to the link's
// target: the run removes the link or fails, the target stays as it was.
TEST(ExchangeDir, APlantedLinkAsTheOutputIsNotFollowed) {
  test::TempAppDir app;
  const std::vector<unsigned char> precious{'k', 'e', 'e', 'p'};
  const std::string victim = app.path("victim.txt");
  test::writeFile(victim, precious);
  ::chmod(victim.c_str(), 0600);
  ASSERT_EQ(::symlink(victim.c_str(), app.path("FOut.dat").c_str()), 0);

  errno = 0;
  EXPECT_EQ(proto::openExchangeFile(proto::kFileOut, O_WRONLY | O_CREAT | O_TRUNC), -1);
  EXPECT_EQ(errno, ELOOP);

  SharedSettings store(app.settingsPath());
  const auto K = proto::kAppKelvane, P = proto::kSecPhonoplex;
  for (auto [key, value] : std::vector<std::pair<std::string_view, std::string>>{
           {proto::kStatus, "WAV"}, {proto::kFs, "22050"}, {proto::kCh, "2"}, {proto::kBt, "16"},
           {proto::kMode, "ON"}, {proto::kCheackPause, "False"}, {proto::kQP, "1"}, {proto::kQT, "1"}})
    store.write(K, P, key, value);
  test::writeFile(app.path("FLeft.dat"), std::vector<unsigned char>(8820, 1));
  test::writeFile(app.path("FRight.dat"), std::vector<unsigned char>(8820, 2));
  test::Process tempowarp(test::binDir() + "/Tempowarp", {}, app.path("stderr.txt"));
  const auto rc = tempowarp.wait(10000);
  ASSERT_TRUE(rc.has_value());
  EXPECT_EQ(test::readFile(victim), precious);
  EXPECT_EQ(modeOf(victim), 0600u);
  struct stat st {};
  if (::lstat(app.path("FOut.dat").c_str(), &st) == 0) {
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "written through the link";
  }
  EXPECT_EQ(*rc, 0) << "the run itself goes on in a file of its own";
}

// Another user who made the folder first (with a lock and a listening
// socket in it, where the cache path is one both can write) never gets our
// start to treat it as ours: the folder is refused, whatever it holds.
TEST(ExchangeDir, AFolderAnotherUserMadeFirstIsRefused) {
  if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs root and setpriv";
  char shared[] = "/tmp/orbi-shared-XXXXXX";
  ASSERT_NE(::mkdtemp(shared), nullptr);
  ASSERT_EQ(::chmod(shared, 01777), 0);
  const std::string dir = std::string(shared) + "/orbisonic";
  const std::string plant = "mkdir -m 700 '" + dir + "' && : > '" + dir + "/orbisonic.lock' && python3 -c \"import socket; s = socket.socket(socket.AF_UNIX); s.bind('" + dir + "/orbisonic.sock'); s.listen()\"";
  test::runCapture({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "sh", "-c", plant});
  struct stat st {};
  ASSERT_EQ(::lstat(dir.c_str(), &st), 0) << "the other user's folder was not made";
  ASSERT_EQ(st.st_uid, 65534u);

  Env env;
  env.set(proto::kEnvExchangeDir, std::nullopt);
  env.set("XDG_RUNTIME_DIR", std::nullopt);
  env.set("XDG_CACHE_HOME", shared);
  std::string why;
  EXPECT_FALSE(proto::prepareExchangeDir(&why));
  EXPECT_NE(why.find(dir), std::string::npos) << why;
  test::runCapture({"rm", "-rf", shared});
}
