#include "common/store/connection.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "common/report.h"

namespace orbi {
namespace {

// Once a call has failed, later ones wait only this long until one succeeds:
// a window must not freeze for the full wait at every knob step of an outage.
constexpr int kFailingWaitMs = 20;
constexpr int kLockWaitMs = SharedSettings::kLockWaitMs;
constexpr std::size_t kMaxKeysPerRead = SharedSettings::kMaxKeysPerRead;
// How often a read compares the path with the open file (a stat).
constexpr std::chrono::seconds kPathCheckInterval{1};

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

void bind3(sqlite3_stmt* st, std::string_view a, std::string_view s, std::string_view k) {
  bindText(st, 1, a);
  bindText(st, 2, s);
  bindText(st, 3, k);
}

std::string_view columnText(sqlite3_stmt* st, int column) {
  auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
  return text ? std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(st, column))) : std::string_view();
}

void cacheKey(std::string& out, std::string_view a, std::string_view s, std::string_view k) {
  out.clear();
  out.append(a).append(1, '\x1f').append(s).append(1, '\x1f').append(k);
}

}  // namespace

StoreConnection::StoreConnection(std::string path) : path_(std::move(path)) {
  if (!open() && damaged_) setAside();
  if (!select_) {
    // Keep the reason; without statements every call gives its default.
    std::string reason = error_;
    closeAll();
    error_ = std::move(reason);
  }
}

StoreConnection::~StoreConnection() { closeAll(); }

std::string StoreConnection::lastError() const {
  std::lock_guard lock(mu_);
  return error_;
}

void StoreConnection::closeAll() {
  for (sqlite3_stmt** st : {&select_, &selectKeys_, &upsert_, &begin_, &commit_, &rollback_}) {
    sqlite3_finalize(*st);
    *st = nullptr;
  }
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

// Starts the time budget of one call.
void StoreConnection::arm() const {
  deadline_ = Clock::now() + std::chrono::milliseconds(failing_ ? kFailingWaitMs : kLockWaitMs);
}

// Waits in short steps while another client holds the lock, until the
// call's deadline.
int StoreConnection::onBusy(void* self, int tries) {
  const auto* conn = static_cast<const StoreConnection*>(self);
  const auto now = Clock::now();
  if (now >= conn->deadline_) return 0;
  const auto step = std::chrono::milliseconds(tries < 10 ? 1 : tries < 40 ? 5 : 20);
  std::this_thread::sleep_for(std::min<Clock::duration>(step, conn->deadline_ - now));
  return 1;
}

// Runs st to its end (onStart before each attempt, onRow per row) and
// resets it. A busy result that came without the busy handler (a lock
// conflict SQLite does not wait on) is tried again until the deadline.
template <class Start, class Row>
int StoreConnection::run(sqlite3_stmt* st, Start onStart, Row onRow) const {
  while (true) {
    onStart();
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) onRow(st);
    sqlite3_reset(st);
    if (rc == SQLITE_DONE || !isBusy(rc) || Clock::now() >= deadline_) return rc;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Notes the outcome of a call; returns the text to report (empty: none).
std::string StoreConnection::outcome(int rc, std::string_view doing) const {
  if (rc == SQLITE_DONE || rc == SQLITE_OK) {
    failing_ = false;
    return {};
  }
  error_ = sqlite3_errmsg(db_);
  std::string text = std::string(doing) + " the settings store " + path_ + ": " + error_;
  if (isBusy(rc)) text += " (another program has held it for over " + std::to_string(kLockWaitMs / 1000) + " s)";
  if (failing_) return {};
  failing_ = true;
  return quiet_ ? std::string() : text;
}

bool StoreConnection::exec(const char* sql) {
  arm();
  char* msg = nullptr;
  int rc;
  while ((rc = sqlite3_exec(db_, sql, nullptr, nullptr, &msg)) != SQLITE_OK) {
    error_ = msg ? msg : sqlite3_errstr(rc);
    damaged_ = (rc & 0xff) == SQLITE_NOTADB || (rc & 0xff) == SQLITE_CORRUPT;
    sqlite3_free(msg);
    msg = nullptr;
    if (!isBusy(rc) || Clock::now() >= deadline_) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool StoreConnection::open() {
  makeParents(path_);
  int rc = sqlite3_open_v2(path_.c_str(), &db_,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    error_ = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    return false;
  }
  sqlite3_busy_handler(db_, &StoreConnection::onBusy, this);
  // WAL lets readers run beside a writer; NORMAL sync is durable enough for
  // a settings store and keeps writes cheap.
  if (!exec("PRAGMA journal_mode=WAL") || !exec("PRAGMA synchronous=NORMAL") ||
      !exec("CREATE TABLE IF NOT EXISTS settings(app TEXT NOT NULL, section TEXT NOT NULL, "
            "key TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY(app, section, key))"))
    return false;
  // The watch needs WAL mode (a file system without shared memory keeps
  // another journal) and the WAL index open, which the first read does.
  sqlite3_stmt* mode = nullptr;
  bool wal = false;
  if (sqlite3_prepare_v2(db_, "PRAGMA journal_mode", -1, &mode, nullptr) == SQLITE_OK) {
    arm();
    wal = run(mode, [] {}, [&](sqlite3_stmt* st) { wal = columnText(st, 0) == "wal"; }) == SQLITE_DONE && wal;
  }
  sqlite3_finalize(mode);
  if (!prepareStatements()) {
    error_ = sqlite3_errmsg(db_);
    return false;
  }
  if (wal) watch_.attach(db_);
  struct stat st {};
  identified_ = ::stat(path_.c_str(), &st) == 0;
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  nextPathCheck_ = Clock::now() + kPathCheckInterval;
  return true;
}

void StoreConnection::followPath(bool now) {
  if (!identified_ || !db_) return;
  const auto t = Clock::now();
  if (!now && t < nextPathCheck_) return;
  nextPathCheck_ = t + kPathCheckInterval;
  struct stat st {};
  const bool present = ::stat(path_.c_str(), &st) == 0;
  if (present ? st.st_dev == dev_ && st.st_ino == ino_ : errno != ENOENT) return;
  const auto rows = allRows();
  // The old file's journal keeps its name until we know whose it is.
  int keep = 1;
  sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &keep);
  closeAll();
  watch_ = WalIndexWatch{};
  cache_.clear();
  identified_ = false;
  // Nobody has made a new store yet: the journal and index beside the
  // path are the deleted store's (still open by their programs, who read
  // them through their own descriptors) and must not be read as the new
  // one's.
  if (!present)
    for (const char* tail : {"-wal", "-shm"}) (void)::unlink((path_ + tail).c_str());
  if (!open()) {
    std::string reason = error_;
    closeAll();
    error_ = std::move(reason);
    return;
  }
  carryOver(rows);
}

std::vector<std::array<std::string, 4>> StoreConnection::allRows() {
  std::vector<std::array<std::string, 4>> rows;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, "SELECT app, section, key, value FROM settings", -1, &st, nullptr) == SQLITE_OK) {
    arm();
    run(st, [&] { rows.clear(); }, [&](sqlite3_stmt* r) {
      rows.push_back({std::string(columnText(r, 0)), std::string(columnText(r, 1)), std::string(columnText(r, 2)),
                      std::string(columnText(r, 3))});
    });
  }
  sqlite3_finalize(st);
  return rows;
}

// Rows the new file already holds were written there since: they stay.
void StoreConnection::carryOver(const std::vector<std::array<std::string, 4>>& rows) {
  sqlite3_stmt* insert = nullptr;
  if (rows.empty() ||
      sqlite3_prepare_v2(db_, "INSERT OR IGNORE INTO settings(app, section, key, value) VALUES(?1, ?2, ?3, ?4)", -1,
                         &insert, nullptr) != SQLITE_OK) {
    sqlite3_finalize(insert);
    return;
  }
  arm();
  int rc = run(begin_, [] {}, [](sqlite3_stmt*) {});
  for (size_t i = 0; rc == SQLITE_DONE && i < rows.size(); ++i) {
    bind3(insert, rows[i][0], rows[i][1], rows[i][2]);
    bindText(insert, 4, rows[i][3]);
    rc = run(insert, [] {}, [](sqlite3_stmt*) {});
  }
  if (rc == SQLITE_DONE) rc = run(commit_, [] {}, [](sqlite3_stmt*) {});
  if (rc != SQLITE_DONE && !sqlite3_get_autocommit(db_)) {
    sqlite3_step(rollback_);
    sqlite3_reset(rollback_);
  }
  sqlite3_finalize(insert);
}

// A store that is not a database (or is damaged) would leave every program
// on its defaults for good: it is kept aside for whoever wants to look, and
// a fresh one takes its place.
void StoreConnection::setAside() {
  closeAll();
  char stamp[32] = "unknown";
  const std::time_t now = std::time(nullptr);
  if (std::tm tm{}; ::localtime_r(&now, &tm)) std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  const std::string aside = path_ + ".corrupt-" + stamp;
  const std::string why = error_;
  if (std::rename(path_.c_str(), aside.c_str()) != 0 && errno != ENOENT) {
    report("The settings store " + path_ + " cannot be read (" + why + ") and cannot be moved aside: " +
           std::strerror(errno));
    return;
  }
  // Its journal belongs to it, not to the new store.
  for (const char* tail : {"-wal", "-shm"}) (void)std::rename((path_ + tail).c_str(), (aside + tail).c_str());
  damaged_ = false;
  if (open())
    report("The settings store " + path_ + " was damaged (" + why + "). It is kept as " + aside +
           " and a new one was started with the default settings.");
}

bool StoreConnection::prepareStatements() {
  std::string keysSql = "SELECT key, value FROM settings WHERE app=?1 AND section=?2 AND key IN (";
  for (size_t i = 0; i < kMaxKeysPerRead; ++i) keysSql += (i ? ",?" : "?") + std::to_string(i + 3);
  keysSql += ")";
  const std::pair<sqlite3_stmt**, const char*> statements[] = {
      {&select_, "SELECT value FROM settings WHERE app=?1 AND section=?2 AND key=?3"},
      {&selectKeys_, keysSql.c_str()},
      {&upsert_,
       "INSERT INTO settings(app, section, key, value) VALUES(?1, ?2, ?3, ?4) "
       "ON CONFLICT(app, section, key) DO UPDATE SET value=excluded.value"},
      // IMMEDIATE: the write lock is taken (or waited for) up front, so a
      // transaction never fails half-way on another writer.
      {&begin_, "BEGIN IMMEDIATE"},
      {&commit_, "COMMIT"},
      {&rollback_, "ROLLBACK"},
  };
  for (const auto& [st, sql] : statements)
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, st, nullptr) != SQLITE_OK) return false;
  return true;
}

// True when cached values are still current. Otherwise empties the cache
// and, when the header could be taken, starts a new one at it; a read done
// after this call may then fill it.
bool StoreConnection::cacheValid(bool& fillable) const {
  fillable = false;
  if (!watch_.ok()) return false;
  const auto header = watch_.current();
  if (header && *header == cacheHeader_) {
    fillable = true;
    return true;
  }
  cache_.clear();
  if (header) {
    cacheHeader_ = *header;
    fillable = true;
  }
  return false;
}

std::optional<std::string> StoreConnection::get(std::string_view a, std::string_view s, std::string_view k) {
  std::string problem;
  std::optional<std::string> value;
  {
    std::lock_guard lock(mu_);
    followPath(false);
    if (!select_) return std::nullopt;
    bool fillable = false;
    const bool valid = cacheValid(fillable);
    if (fillable) cacheKey(keyScratch_, a, s, k);
    if (valid) {
      if (auto it = cache_.find(keyScratch_); it != cache_.end()) return it->second;
    }
    arm();
    bind3(select_, a, s, k);
    const int rc = run(
        select_, [&] { value.reset(); }, [&](sqlite3_stmt* st) { value.emplace(columnText(st, 0)); });
    problem = outcome(rc, "Cannot read " + std::string(k) + " from");
    if (!problem.empty()) problem += "; its default is used.";
    if (rc != SQLITE_DONE)
      value.reset();
    else if (fillable)
      cache_.emplace(keyScratch_, value);
  }
  if (!problem.empty()) report(problem);
  return value;
}

// With the cache current: true when every key was in it (values filled).
bool StoreConnection::cachedKeys(std::string_view a, std::string_view s, const KeyDefault* keys, std::size_t count,
                                 std::string* values) const {
  for (size_t i = 0; i < count; ++i) {
    cacheKey(keyScratch_, a, s, keys[i].key);
    auto it = cache_.find(keyScratch_);
    if (it == cache_.end()) return false;
    values[i].assign(it->second ? std::string_view(*it->second) : keys[i].def);
  }
  return true;
}

void StoreConnection::getKeys(std::string_view a, std::string_view s, const KeyDefault* keys, std::size_t count,
                              std::string* values) {
  std::string problem;
  {
    std::lock_guard lock(mu_);
    followPath(false);
    std::array<bool, kMaxKeysPerRead> found{};
    auto defaults = [&] {
      found.fill(false);
      for (size_t i = 0; i < count; ++i) values[i].assign(keys[i].def);
    };
    if (!selectKeys_) {
      defaults();
      return;
    }
    bool fillable = false;
    if (cacheValid(fillable) && cachedKeys(a, s, keys, count, values)) return;
    arm();
    bindText(selectKeys_, 1, a);
    bindText(selectKeys_, 2, s);
    for (size_t i = 0; i < kMaxKeysPerRead; ++i) {
      if (i < count)
        bindText(selectKeys_, static_cast<int>(i + 3), keys[i].key);
      else
        sqlite3_bind_null(selectKeys_, static_cast<int>(i + 3));
    }
    const int rc = run(selectKeys_, defaults, [&](sqlite3_stmt* st) {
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
        cacheKey(keyScratch_, a, s, keys[i].key);
        cache_.insert_or_assign(keyScratch_, found[i] ? std::optional<std::string>(values[i]) : std::nullopt);
      }
    }
    problem = outcome(rc, "Cannot read " + std::string(keys[0].key) + " and other keys from");
    if (!problem.empty()) problem += "; their defaults are used.";
  }
  if (!problem.empty()) report(problem);
}

int StoreConnection::upsertRow(std::string_view a, std::string_view s, std::string_view k, std::string_view v) {
  bind3(upsert_, a, s, k);
  bindText(upsert_, 4, v);
  return run(upsert_, [] {}, [](sqlite3_stmt*) {});
}

bool StoreConnection::put(std::string_view a, std::string_view s, std::string_view k, std::string_view v) {
  std::string problem;
  int rc = SQLITE_ERROR;
  {
    std::lock_guard lock(mu_);
    followPath(true);
    if (!upsert_) return false;
    arm();
    rc = upsertRow(a, s, k, v);
    cache_.clear();
    problem = outcome(rc, "Cannot save " + std::string(k) + " in");
  }
  if (!problem.empty()) report(problem);
  return rc == SQLITE_DONE;
}

// BEGIN, every row, COMMIT; stops at the first failure, leaving the
// transaction open for the caller to roll back once the reason is taken.
int StoreConnection::putAllLocked(std::span<const KeyValue> rows) {
  int rc = run(begin_, [] {}, [](sqlite3_stmt*) {});
  if (rc != SQLITE_DONE) return rc;
  for (const auto& [key, value] : rows) {
    rc = upsertRow(key.app, key.section, key.key, value);
    if (rc != SQLITE_DONE) break;
  }
  if (rc == SQLITE_DONE) rc = run(commit_, [] {}, [](sqlite3_stmt*) {});
  return rc;
}

bool StoreConnection::putMany(std::span<const KeyValue> rows) {
  if (rows.empty()) return true;
  std::string problem;
  int rc = SQLITE_ERROR;
  {
    std::lock_guard lock(mu_);
    followPath(true);
    if (!upsert_) return false;
    arm();
    rc = putAllLocked(rows);
    cache_.clear();
    problem = outcome(rc, "Cannot save " + std::string(rows.front().first.key) + " and other keys in");
    if (!sqlite3_get_autocommit(db_)) {
      sqlite3_step(rollback_);
      sqlite3_reset(rollback_);
    }
  }
  if (!problem.empty()) report(problem);
  return rc == SQLITE_DONE;
}

}  // namespace orbi
