#include "common/store/settings.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "common/store/protocol.h"

namespace orbi {
namespace {

constexpr int kBusyTimeoutMs = 5000;
// After the busy handler gives up we keep retrying: a write is never lost to
// contention. Bounded so a wedged store cannot hang a program for ever.
constexpr int kBusyRetries = 200;

void makeParents(const std::string& path) {
  for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
    std::string dir = path.substr(0, pos);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return;
  }
}

bool isBusy(int rc) {
  int primary = rc & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

}  // namespace

// A read transaction costs three system calls (WAL locks and a size check),
// several microseconds. Reads are served from a per-process cache instead,
// valid while a shared change counter stands still: every write through this
// class bumps the counter after its commit, so a reader that sees the same
// counter as when it filled its cache has seen every completed write.
class ChangeCounter {
 public:
  explicit ChangeCounter(const std::string& dbPath) {
    int fd = ::open((dbPath + "-gen").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && (st.st_size >= 8 || ::ftruncate(fd, 8) == 0)) {
      void* p = ::mmap(nullptr, 8, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (p != MAP_FAILED) word_ = static_cast<std::uint64_t*>(p);
    }
    ::close(fd);
  }
  ~ChangeCounter() {
    if (word_) ::munmap(word_, 8);
  }
  bool ok() const { return word_ != nullptr; }
  std::uint64_t load() const { return std::atomic_ref<std::uint64_t>(*word_).load(std::memory_order_acquire); }
  void bump() { std::atomic_ref<std::uint64_t>(*word_).fetch_add(1, std::memory_order_acq_rel); }

 private:
  std::uint64_t* word_ = nullptr;
};

struct SharedSettings::Impl {
  mutable std::mutex mu;
  sqlite3* db = nullptr;
  sqlite3_stmt* select = nullptr;
  sqlite3_stmt* upsert = nullptr;
  mutable std::string error;
  std::unique_ptr<ChangeCounter> counter;
  mutable std::unordered_map<std::string, std::optional<std::string>> cache;
  mutable std::uint64_t cacheGeneration = 0;

  ~Impl() {
    sqlite3_finalize(select);
    sqlite3_finalize(upsert);
    if (db) sqlite3_close_v2(db);
  }

  static std::string cacheKey(std::string_view a, std::string_view s, std::string_view k) {
    std::string key;
    key.reserve(a.size() + s.size() + k.size() + 2);
    key.append(a).append(1, '\x1f').append(s).append(1, '\x1f').append(k);
    return key;
  }

  bool exec(const char* sql) {
    for (int attempt = 0; attempt < kBusyRetries; ++attempt) {
      char* msg = nullptr;
      int rc = sqlite3_exec(db, sql, nullptr, nullptr, &msg);
      if (rc == SQLITE_OK) return true;
      error = msg ? msg : sqlite3_errstr(rc);
      sqlite3_free(msg);
      if (!isBusy(rc)) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  bool open(const std::string& path) {
    makeParents(path);
    int rc = sqlite3_open_v2(path.c_str(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      error = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
      return false;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // WAL lets readers run beside a writer; NORMAL sync is durable enough for
    // a settings store and keeps writes cheap.
    if (!exec("PRAGMA journal_mode=WAL") || !exec("PRAGMA synchronous=NORMAL") ||
        !exec("CREATE TABLE IF NOT EXISTS settings(app TEXT NOT NULL, section TEXT NOT NULL, "
              "key TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY(app, section, key))"))
      return false;
    if (sqlite3_prepare_v3(db, "SELECT value FROM settings WHERE app=?1 AND section=?2 AND key=?3",
                           -1, SQLITE_PREPARE_PERSISTENT, &select, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v3(db,
                           "INSERT INTO settings(app, section, key, value) VALUES(?1, ?2, ?3, ?4) "
                           "ON CONFLICT(app, section, key) DO UPDATE SET value=excluded.value",
                           -1, SQLITE_PREPARE_PERSISTENT, &upsert, nullptr) != SQLITE_OK) {
      error = sqlite3_errmsg(db);
      return false;
    }
    counter = std::make_unique<ChangeCounter>(path);
    return true;
  }

  static void bind3(sqlite3_stmt* st, std::string_view a, std::string_view s, std::string_view k) {
    sqlite3_bind_text(st, 1, a.data(), static_cast<int>(a.size()), SQLITE_STATIC);
    sqlite3_bind_text(st, 2, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
    sqlite3_bind_text(st, 3, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
  }

  std::optional<std::string> get(std::string_view a, std::string_view s, std::string_view k) const {
    std::lock_guard lock(mu);
    if (!select) return std::nullopt;
    if (!counter || !counter->ok()) return fetch(a, s, k).value_or(std::nullopt);
    const std::uint64_t generation = counter->load();
    if (generation != cacheGeneration) {
      cache.clear();
      cacheGeneration = generation;
    }
    std::string key = cacheKey(a, s, k);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    auto value = fetch(a, s, k);
    if (!value) return std::nullopt;  // a failed read is not cached
    cache.emplace(std::move(key), *value);
    return *value;
  }

  // The stored value (nullopt inside: absent), or nullopt when the read failed.
  std::optional<std::optional<std::string>> fetch(std::string_view a, std::string_view s,
                                                  std::string_view k) const {
    for (int attempt = 0; attempt < kBusyRetries; ++attempt) {
      bind3(select, a, s, k);
      int rc = sqlite3_step(select);
      std::optional<std::string> out;
      if (rc == SQLITE_ROW) {
        auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
        out = std::string(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(select, 0)));
      }
      sqlite3_reset(select);
      if (rc == SQLITE_ROW || rc == SQLITE_DONE) return std::optional<std::optional<std::string>>(std::move(out));
      error = sqlite3_errstr(rc);
      if (!isBusy(rc)) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::nullopt;
  }

  bool put(std::string_view a, std::string_view s, std::string_view k, std::string_view v) {
    std::lock_guard lock(mu);
    if (!upsert) return false;
    for (int attempt = 0; attempt < kBusyRetries; ++attempt) {
      bind3(upsert, a, s, k);
      sqlite3_bind_text(upsert, 4, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
      int rc = sqlite3_step(upsert);
      sqlite3_reset(upsert);
      if (rc == SQLITE_DONE) {
        if (counter && counter->ok()) counter->bump();
        cache.clear();
        return true;
      }
      error = sqlite3_errstr(rc);
      if (!isBusy(rc)) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
};

std::string SharedSettings::defaultPath() {
  if (const char* env = std::getenv(proto::kEnvSettings); env && *env) return env;
  std::string base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : ".") + "/.config";
  }
  return base + "/orbisonic/settings.sqlite3";
}

SharedSettings& SharedSettings::instance() {
  static SharedSettings store(defaultPath());
  return store;
}

SharedSettings::SharedSettings(std::string path) : path_(std::move(path)), impl_(std::make_unique<Impl>()) {
  if (!impl_->open(path_)) {
    sqlite3_finalize(impl_->select);
    sqlite3_finalize(impl_->upsert);
    impl_->select = impl_->upsert = nullptr;
  }
}

SharedSettings::~SharedSettings() = default;

bool SharedSettings::isOpen() const { return impl_->select != nullptr; }

std::string SharedSettings::lastError() const {
  std::lock_guard lock(impl_->mu);
  return impl_->error;
}

std::string SharedSettings::read(std::string_view app, std::string_view section, std::string_view key,
                                 std::string_view def) const {
  auto v = impl_->get(app, section, key);
  return v ? std::move(*v) : std::string(def);
}

std::string SharedSettings::read(std::string_view app, std::string_view section, std::string_view key,
                                 int def) const {
  auto v = impl_->get(app, section, key);
  return v ? std::move(*v) : std::to_string(def);
}

std::int32_t SharedSettings::readInt(std::string_view app, std::string_view section, std::string_view key,
                                     std::int32_t def) const {
  auto v = impl_->get(app, section, key);
  if (!v) return def;
  auto d = parseReal(*v);
  return d ? roundToInt32(*d) : def;
}

double SharedSettings::readReal(std::string_view app, std::string_view section, std::string_view key,
                                double def) const {
  auto v = impl_->get(app, section, key);
  if (!v) return def;
  auto d = parseReal(*v);
  return d ? *d : def;
}

bool SharedSettings::write(std::string_view app, std::string_view section, std::string_view key,
                           std::string_view value) {
  return impl_->put(app, section, key, value);
}

bool SharedSettings::writeInt(std::string_view app, std::string_view section, std::string_view key,
                              std::int64_t value) {
  return write(app, section, key, std::to_string(value));
}

bool SharedSettings::writeReal(std::string_view app, std::string_view section, std::string_view key,
                               double value) {
  return write(app, section, key, formatReal(value));
}

bool SharedSettings::writeFloat(std::string_view app, std::string_view section, std::string_view key,
                                float value) {
  return write(app, section, key, formatFloat(value));
}

std::string formatReal(double value) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

std::string formatFloat(float value) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

std::optional<double> parseReal(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double value = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

std::int32_t roundToInt32(double value) {
  if (std::isnan(value)) return 0;
  double r = std::nearbyint(value);  // default rounding mode: halves to even
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

}  // namespace orbi
