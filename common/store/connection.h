// The SQLite side of SharedSettings: one connection, its statements
// prepared once, the lock-wait budget, the once-only failure report and the
// read cache. Internal to common/store; use SharedSettings.
//
// Every call takes the mutex, so any thread may call; all of it may block
// for up to SharedSettings::kLockWaitMs.
#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/store/keys.h"
#include "common/store/settings.h"
#include "common/store/wal_watch.h"

namespace orbi {

class StoreConnection {
 public:
  using KeyDefault = SharedSettings::KeyDefault;
  using KeyValue = std::pair<StoreKey, std::string_view>;

  // Opens (creating if needed) the database at path; on failure every call
  // gives its default or drops its write, and lastError() says why.
  explicit StoreConnection(std::string path);
  ~StoreConnection();
  StoreConnection(const StoreConnection&) = delete;
  StoreConnection& operator=(const StoreConnection&) = delete;

  bool isOpen() const { return select_ != nullptr; }
  std::string lastError() const;
  void setQuiet(bool quiet) {
    std::lock_guard lock(mu_);
    quiet_ = quiet;
  }

  // The stored value, or nullopt when absent or unreadable.
  std::optional<std::string> get(std::string_view a, std::string_view s, std::string_view k);
  // Up to kMaxKeysPerRead keys of one section in one statement.
  void getKeys(std::string_view a, std::string_view s, const KeyDefault* keys, std::size_t count,
               std::string* values);
  bool put(std::string_view a, std::string_view s, std::string_view k, std::string_view v);
  // All rows in one transaction: every other client sees all or none.
  bool putMany(std::span<const KeyValue> rows);

 private:
  using Clock = std::chrono::steady_clock;

  bool open();
  void closeAll();
  // The path no longer names the open file (deleted, replaced): the file at
  // the path is opened (created) instead and every row of the old one that
  // it lacks is carried over, so the program goes on where it stood. Looked
  // at before every write and at most once a second before reads.
  void followPath(bool now);
  std::vector<std::array<std::string, 4>> allRows();
  void carryOver(const std::vector<std::array<std::string, 4>>& rows);
  void setAside();
  bool prepareStatements();
  bool exec(const char* sql);
  void arm() const;
  static int onBusy(void* self, int tries);
  template <class Start, class Row>
  int run(sqlite3_stmt* st, Start onStart, Row onRow) const;
  int upsertRow(std::string_view a, std::string_view s, std::string_view k, std::string_view v);
  int putAllLocked(std::span<const KeyValue> rows);
  std::string outcome(int rc, std::string_view doing) const;
  bool cacheValid(bool& fillable) const;
  bool cachedKeys(std::string_view a, std::string_view s, const KeyDefault* keys, std::size_t count,
                  std::string* values) const;

  mutable std::mutex mu_;
  std::string path_;
  bool damaged_ = false;  // open() found a file that is no database or a damaged one
  // The open file's identity, and when the path is next compared with it.
  bool identified_ = false;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  Clock::time_point nextPathCheck_{};
  sqlite3* db_ = nullptr;
  sqlite3_stmt* select_ = nullptr;
  sqlite3_stmt* selectKeys_ = nullptr;
  sqlite3_stmt* upsert_ = nullptr;
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  sqlite3_stmt* rollback_ = nullptr;
  mutable std::string error_;
  // A call failed and none has succeeded since: further failures are quiet.
  mutable bool failing_ = false;
  bool quiet_ = false;
  mutable Clock::time_point deadline_;
  // Values read since the WAL-index header last stood at cacheHeader_;
  // nullopt inside: the key was absent.
  WalIndexWatch watch_;
  mutable std::unordered_map<std::string, std::optional<std::string>> cache_;
  mutable WalIndexWatch::Header cacheHeader_{};
  mutable std::string keyScratch_;
};

}  // namespace orbi
