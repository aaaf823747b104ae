// SharedSettings: the per-user store of text values addressed by
// application, section and key, shared by the four programs.
//
// Backed by one SQLite database file (WAL mode) at
// $ORBISONIC_SETTINGS, else $XDG_CONFIG_HOME/orbisonic/settings.sqlite3,
// else ~/.config/orbisonic/settings.sqlite3, table
// settings(app, section, key, value). That file and table are the interface:
// any SQLite client may write them, and every read here goes to the database,
// so a running program sees each committed write whoever made it.
// One connection per object with its statements prepared once
// (connection.h); calls are serialised by a mutex, so any thread may call,
// but none of this belongs on a real-time audio thread. Keys are best named
// by their StoreKey (keys.h), which carries the application and section.
//
// Every read and write waits at most kLockWaitMs in total for another
// client's lock. A read that cannot be done gives the default, a write that
// cannot be done is dropped (false); either is reported through report()
// with the reason, once: later failures stay quiet, and wait only briefly,
// until a call succeeds again. A missing key, or a store that cannot be
// opened, gives the default without a report. A numeric text that does not
// parse reads as the default.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/rounding.h"
#include "common/store/keys.h"
#include "common/store/number_text.h"

namespace orbi {

class StoreConnection;

class SharedSettings {
 public:
  // Longest wait for another client's lock per call, in milliseconds.
  static constexpr int kLockWaitMs = 2000;
  // Most keys one readKeys call takes.
  static constexpr std::size_t kMaxKeysPerRead = 8;

  struct KeyDefault {
    std::string_view key;
    std::string_view def;
  };
  struct StoreKeyDefault {
    StoreKey key;
    std::string_view def;
  };

  // The process-wide store at the default path (see above).
  static SharedSettings& instance();
  // The path instance() uses.
  static std::string defaultPath();

  // Opens (creating if needed) a store at path. Prefer instance(); this is
  // for tools and tests that need a second connection.
  explicit SharedSettings(std::string path);
  ~SharedSettings();
  SharedSettings(const SharedSettings&) = delete;
  SharedSettings& operator=(const SharedSettings&) = delete;

  // False when the database could not be opened; reads then give defaults
  // and writes are dropped (with the reason in lastError()).
  bool isOpen() const;
  std::string lastError() const;
  // No failure is reported (the caller tries again itself, on a thread of
  // its own); lastError() still says why.
  void setQuiet(bool quiet);
  const std::string& path() const { return path_; }

  std::string read(std::string_view app, std::string_view section, std::string_view key,
                   std::string_view def) const;
  // Integer default, turned into its decimal text.
  std::string read(std::string_view app, std::string_view section, std::string_view key,
                   int def) const;
  // Integer key: a fractional text rounds to nearest, halves to even.
  std::int32_t readInt(std::string_view app, std::string_view section, std::string_view key,
                       std::int32_t def) const;
  double readReal(std::string_view app, std::string_view section, std::string_view key,
                  double def) const;
  // Several keys of one section in one statement: one committed state, one
  // lock round. values[i] gets the text of keys[i] or its default; values is
  // resized to keys.size() and its strings reused. Up to kMaxKeysPerRead
  // keys share a statement; more take one statement per that many.
  void readKeys(std::string_view app, std::string_view section, std::initializer_list<KeyDefault> keys,
                std::vector<std::string>& values) const;

  // True when the value was stored.
  bool write(std::string_view app, std::string_view section, std::string_view key,
             std::string_view value);
  bool writeInt(std::string_view app, std::string_view section, std::string_view key,
                std::int64_t value);
  bool writeReal(std::string_view app, std::string_view section, std::string_view key,
                 double value);
  // Single-precision text (the window geometry keys).
  bool writeFloat(std::string_view app, std::string_view section, std::string_view key,
                  float value);

  // The same by the keys of common/store/keys.h.
  std::string read(StoreKey k, std::string_view def) const { return read(k.app, k.section, k.key, def); }
  std::string read(StoreKey k, int def) const { return read(k.app, k.section, k.key, def); }
  std::int32_t readInt(StoreKey k, std::int32_t def) const { return readInt(k.app, k.section, k.key, def); }
  double readReal(StoreKey k, double def) const { return readReal(k.app, k.section, k.key, def); }
  // One statement (one committed state) per run of up to kMaxKeysPerRead
  // neighbouring keys of the same section; keys of one section read
  // together are never torn.
  void readKeys(std::initializer_list<StoreKeyDefault> keys, std::vector<std::string>& values) const;
  bool write(StoreKey k, std::string_view value) { return write(k.app, k.section, k.key, value); }
  bool writeInt(StoreKey k, std::int64_t value) { return writeInt(k.app, k.section, k.key, value); }
  bool writeReal(StoreKey k, double value) { return writeReal(k.app, k.section, k.key, value); }
  bool writeFloat(StoreKey k, float value) { return writeFloat(k.app, k.section, k.key, value); }
  // Every value in one transaction: another client reads all of them or
  // none (QT with QP, say). True when all were stored; else none was.
  bool writeMany(std::initializer_list<std::pair<StoreKey, std::string_view>> values);
  bool writeRows(std::span<const std::pair<StoreKey, std::string_view>> values);

 private:
  std::string path_;
  std::unique_ptr<StoreConnection> conn_;
};

}  // namespace orbi
