// Stand-ins for a sound server that is gone or frozen, for the tests of
// the clients' bounds: PULSE_SERVER pointed elsewhere for a scope, and a
// socket that takes connections and never answers.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace orbi::test {

// PULSE_SERVER for the life of the object.
class ServerAddress {
 public:
  explicit ServerAddress(const std::string& address) {
    if (const char* old = std::getenv("PULSE_SERVER")) old_ = old;
    ::setenv("PULSE_SERVER", address.c_str(), 1);
  }
  ~ServerAddress() {
    if (old_)
      ::setenv("PULSE_SERVER", old_->c_str(), 1);
    else
      ::unsetenv("PULSE_SERVER");
  }

 private:
  std::optional<std::string> old_;
};

// A socket that takes connections into its backlog and never answers: a
// frozen server.
class SilentSocket {
 public:
  explicit SilentSocket(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path.copy(addr.sun_path, sizeof addr.sun_path - 1);
    ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 4) == 0;
  }
  ~SilentSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return ok_; }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

}  // namespace orbi::test
