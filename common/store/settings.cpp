#include "common/store/settings.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "common/report.h"
#include "common/store/protocol.h"

namespace orbi {
namespace {

using Clock = std::chrono::steady_clock;

// Once a call has failed, later ones wait only this long until one succeeds:
// a window must not freeze for the full wait at every knob step of an outage.
constexpr int kFailingWaitMs = 20;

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

void bindText(sqlite3_stmt* st, int index, std::string_view text) {
  sqlite3_bind_text(st, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

std::string_view columnText(sqlite3_stmt* st, int column) {
  auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
  return text ? std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(st, column))) : std::string_view();
}

// A read transaction costs a few system calls (a lock on the WAL index and
// its release, page reads after another client's commit): microseconds. The
// WAL-index header in SQLite's shared memory changes with every commit of
// every client (frame count, checksums, salts on a WAL restart), so values
// read while it stood as it stands now are still current. The watch reads
// it through the connection's own mapping: same file whatever the path
// spelling, and no writer of ours or theirs has anything extra to do.
class WalIndexWatch {
 public:
  using Header = std::array<std::uint32_t, 12>;  // 48 bytes, one copy

  // Call once the database is in WAL mode and has been read.
  void attach(sqlite3* db) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
        !file->pMethods || file->pMethods->iVersion < 2 || !file->pMethods->xShmMap)
      return;
    void volatile* region = nullptr;
    if (file->pMethods->xShmMap(file, 0, kRegionBytes, 0, &region) == SQLITE_OK && region)
      shm_ = static_cast<const volatile std::uint32_t*>(region);
  }
  bool ok() const { return shm_ != nullptr; }

  // The header now, or nullopt while a commit is rewriting it (a writer
  // writes the second copy first, so the copies differ until it is done).
  std::optional<Header> current() const {
    Header first, second;
    for (size_t i = 0; i < first.size(); ++i) first[i] = shm_[i];
    std::atomic_thread_fence(std::memory_order_acquire);
    for (size_t i = 0; i < second.size(); ++i) second[i] = shm_[first.size() + i];
    if (first != second) return std::nullopt;
    return first;
  }

 private:
  static constexpr int kRegionBytes = 32768;  // SQLite's WAL-index region size
  const volatile std::uint32_t* shm_ = nullptr;
};

}  // namespace

struct SharedSettings::Impl {
  mutable std::mutex mu;
  std::string path;
  sqlite3* db = nullptr;
  sqlite3_stmt* select = nullptr;
  sqlite3_stmt* selectKeys = nullptr;
  sqlite3_stmt* upsert = nullptr;
  mutable std::string error;
  // A call failed and none has succeeded since: further failures are quiet.
  mutable bool failing = false;
  mutable Clock::time_point deadline;
  // Values read since the WAL-index header last stood at cacheHeader;
  // nullopt inside: the key was absent.
  WalIndexWatch watch;
  mutable std::unordered_map<std::string, std::optional<std::string>> cache;
  mutable WalIndexWatch::Header cacheHeader{};
  mutable std::string keyScratch;

  ~Impl() { closeAll(); }

  static void cacheKey(std::string& out, std::string_view a, std::string_view s, std::string_view k) {
    out.clear();
    out.append(a).append(1, '\x1f').append(s).append(1, '\x1f').append(k);
  }

  // True when cached values are still current. Otherwise empties the cache
  // and, when the header could be taken, starts a new one at it; a read done
  // after this call may then fill it.
  bool cacheValid(bool& fillable) const {
    fillable = false;
    if (!watch.ok()) return false;
    const auto header = watch.current();
    if (header && *header == cacheHeader) {
      fillable = true;
      return true;
    }
    cache.clear();
    if (header) {
      cacheHeader = *header;
      fillable = true;
    }
    return false;
  }

  void closeAll() {
    sqlite3_finalize(select);
    sqlite3_finalize(selectKeys);
    sqlite3_finalize(upsert);
    select = selectKeys = upsert = nullptr;
    if (db) sqlite3_close_v2(db);
    db = nullptr;
  }

  // Starts the time budget of one call.
  void arm() const { deadline = Clock::now() + std::chrono::milliseconds(failing ? kFailingWaitMs : kLockWaitMs); }

  // Waits in short steps while another client holds the lock, until the
  // call's deadline.
  static int onBusy(void* self, int tries) {
    const auto* impl = static_cast<const Impl*>(self);
    const auto now = Clock::now();
    if (now >= impl->deadline) return 0;
    const auto step = std::chrono::milliseconds(tries < 10 ? 1 : tries < 40 ? 5 : 20);
    std::this_thread::sleep_for(std::min<Clock::duration>(step, impl->deadline - now));
    return 1;
  }

  // Runs st to its end (onStart before each attempt, onRow per row) and
  // resets it. A busy result that came without the busy handler (a lock
  // conflict SQLite does not wait on) is tried again until the deadline.
  template <class Start, class Row>
  int run(sqlite3_stmt* st, Start onStart, Row onRow) const {
    while (true) {
      onStart();
      int rc;
      while ((rc = sqlite3_step(st)) == SQLITE_ROW) onRow(st);
      sqlite3_reset(st);
      if (rc == SQLITE_DONE || !isBusy(rc) || Clock::now() >= deadline) return rc;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Notes the outcome of a call; returns the text to report (empty: none).
  std::string outcome(int rc, std::string_view doing) const {
    if (rc == SQLITE_DONE || rc == SQLITE_OK) {
      failing = false;
      return {};
    }
    error = sqlite3_errmsg(db);
    std::string text = std::string(doing) + " the settings store " + path + ": " + error;
    if (isBusy(rc)) text += " (another program has held it for over " + std::to_string(kLockWaitMs / 1000) + " s)";
    if (failing) return {};
    failing = true;
    return text;
  }

  bool exec(const char* sql) {
    arm();
    char* msg = nullptr;
    int rc;
    while ((rc = sqlite3_exec(db, sql, nullptr, nullptr, &msg)) != SQLITE_OK) {
      error = msg ? msg : sqlite3_errstr(rc);
      sqlite3_free(msg);
      msg = nullptr;
      if (!isBusy(rc) || Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  bool open() {
    makeParents(path);
    int rc = sqlite3_open_v2(path.c_str(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      error = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
      return false;
    }
    sqlite3_busy_handler(db, &Impl::onBusy, this);
    // WAL lets readers run beside a writer; NORMAL sync is durable enough for
    // a settings store and keeps writes cheap.
    if (!exec("PRAGMA journal_mode=WAL") || !exec("PRAGMA synchronous=NORMAL") ||
        !exec("CREATE TABLE IF NOT EXISTS settings(app TEXT NOT NULL, section TEXT NOT NULL, "
              "key TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY(app, section, key))"))
      return false;
    std::string keysSql = "SELECT key, value FROM settings WHERE app=?1 AND section=?2 AND key IN (";
    for (size_t i = 0; i < kMaxKeysPerRead; ++i) keysSql += (i ? ",?" : "?") + std::to_string(i + 3);
    keysSql += ")";
    // The watch needs WAL mode (a file system without shared memory keeps
    // another journal) and the WAL index open, which the first read does.
    sqlite3_stmt* mode = nullptr;
    bool wal = false;
    if (sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &mode, nullptr) == SQLITE_OK) {
      arm();
      wal = run(mode, [] {}, [&](sqlite3_stmt* st) { wal = columnText(st, 0) == "wal"; }) == SQLITE_DONE && wal;
    }
    sqlite3_finalize(mode);
    if (sqlite3_prepare_v3(db, "SELECT value FROM settings WHERE app=?1 AND section=?2 AND key=?3",
                           -1, SQLITE_PREPARE_PERSISTENT, &select, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v3(db, keysSql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &selectKeys, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v3(db,
                           "INSERT INTO settings(app, section, key, value) VALUES(?1, ?2, ?3, ?4) "
                           "ON CONFLICT(app, section, key) DO UPDATE SET value=excluded.value",
                           -1, SQLITE_PREPARE_PERSISTENT, &upsert, nullptr) != SQLITE_OK) {
      error = sqlite3_errmsg(db);
      return false;
    }
    if (wal) watch.attach(db);
    return true;
  }

  static void bind3(sqlite3_stmt* st, std::string_view a, std::string_view s, std::string_view k) {
    bindText(st, 1, a);
    bindText(st, 2, s);
    bindText(st, 3, k);
  }

  // The stored value, or nullopt when absent or unreadable.
  std::optional<std::string> get(std::string_view a, std::string_view s, std::string_view k) const {
    std::string problem;
    std::optional<std::string> value;
    {
      std::lock_guard lock(mu);
      if (!select) return std::nullopt;
      bool fillable = false;
      const bool valid = cacheValid(fillable);
      if (fillable) cacheKey(keyScratch, a, s, k);
      if (valid) {
        if (auto it = cache.find(keyScratch); it != cache.end()) return it->second;
      }
      arm();
      bind3(select, a, s, k);
      const int rc = run(
          select, [&] { value.reset(); }, [&](sqlite3_stmt* st) { value.emplace(columnText(st, 0)); });
      problem = outcome(rc, "Cannot read " + std::string(k) + " from");
      if (!problem.empty()) problem += "; its default is used.";
      if (rc != SQLITE_DONE)
        value.reset();
      else if (fillable)
        cache.emplace(keyScratch, value);
    }
    if (!problem.empty()) report(problem);
    return value;
  }

  void getKeys(std::string_view a, std::string_view s, const KeyDefault* keys, size_t count,
               std::string* values) const {
    std::string problem;
    {
      std::lock_guard lock(mu);
      std::array<bool, kMaxKeysPerRead> found{};
      auto defaults = [&] {
        found.fill(false);
        for (size_t i = 0; i < count; ++i) values[i].assign(keys[i].def);
      };
      if (!selectKeys) {
        defaults();
        return;
      }
      bool fillable = false;
      if (cacheValid(fillable)) {
        size_t hits = 0;
        for (; hits < count; ++hits) {
          cacheKey(keyScratch, a, s, keys[hits].key);
          auto it = cache.find(keyScratch);
          if (it == cache.end()) break;
          values[hits].assign(it->second ? std::string_view(*it->second) : keys[hits].def);
        }
        if (hits == count) return;
      }
      arm();
      bindText(selectKeys, 1, a);
      bindText(selectKeys, 2, s);
      for (size_t i = 0; i < kMaxKeysPerRead; ++i) {
        if (i < count)
          bindText(selectKeys, static_cast<int>(i + 3), keys[i].key);
        else
          sqlite3_bind_null(selectKeys, static_cast<int>(i + 3));
      }
      const int rc = run(selectKeys, defaults, [&](sqlite3_stmt* st) {
        const std::string_view key = columnText(st, 0);
        for (size_t i = 0; i < count; ++i) {
          if (keys[i].key != key) continue;
          values[i].assign(columnText(st, 1));
          found[i] = true;
        }
      });
      if (rc != SQLITE_DONE) {
        defaults();
      } else if (fillable) {
        for (size_t i = 0; i < count; ++i) {
          cacheKey(keyScratch, a, s, keys[i].key);
          cache.insert_or_assign(keyScratch, found[i] ? std::optional<std::string>(values[i]) : std::nullopt);
        }
      }
      problem = outcome(rc, "Cannot read " + std::string(keys[0].key) + " and other keys from");
      if (!problem.empty()) problem += "; their defaults are used.";
    }
    if (!problem.empty()) report(problem);
  }

  bool put(std::string_view a, std::string_view s, std::string_view k, std::string_view v) {
    std::string problem;
    int rc = SQLITE_ERROR;
    {
      std::lock_guard lock(mu);
      if (!upsert) return false;
      arm();
      bind3(upsert, a, s, k);
      bindText(upsert, 4, v);
      rc = run(upsert, [] {}, [](sqlite3_stmt*) {});
      cache.clear();
      problem = outcome(rc, "Cannot save " + std::string(k) + " in");
    }
    if (!problem.empty()) report(problem);
    return rc == SQLITE_DONE;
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
  impl_->path = path_;
  if (!impl_->open()) {
    // Keep the reason; without statements every call gives its default.
    std::string reason = impl_->error;
    impl_->closeAll();
    impl_->error = std::move(reason);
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

void SharedSettings::readKeys(std::string_view app, std::string_view section, std::initializer_list<KeyDefault> keys,
                              std::vector<std::string>& values) const {
  values.resize(keys.size());
  for (size_t first = 0; first < keys.size(); first += kMaxKeysPerRead)
    impl_->getKeys(app, section, keys.begin() + first, std::min(kMaxKeysPerRead, keys.size() - first),
                   values.data() + first);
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

}  // namespace orbi
