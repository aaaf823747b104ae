/*
 * SharedSettings forwards every call to one StoreConnection; one process-wide instance opens the
 * path from defaultPath. Typed reads turn an absent or unparsable value into the caller's default.
 * Numeric writes format their value as text first. The batch reads split keys into statements of
 * at most kMaxKeysPerRead keys.
 */
#include "common/store/settings.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "common/store/connection.h"
#include "common/store/protocol.h"
#include "common/user_dirs.h"

namespace orbi {

std::string SharedSettings::defaultPath() {
  // Any non-empty ORBISONIC_SETTINGS is used as given; otherwise the file lies under the XDG
  // config base.
  if (const char* env = std::getenv(proto::kEnvSettings); env && *env) return env;
  return xdgBase("XDG_CONFIG_HOME", "/.config") + "/orbisonic/settings.sqlite3";
}

SharedSettings& SharedSettings::instance() {
  // A function-local static is built on the first call, once, even with several threads calling.
  static SharedSettings store(defaultPath());
  return store;
}

SharedSettings::SharedSettings(std::string path)
    : path_(std::move(path)), conn_(std::make_unique<StoreConnection>(path_)) {}

SharedSettings::~SharedSettings() = default;

bool SharedSettings::isOpen() const { return conn_->isOpen(); }

std::string SharedSettings::lastError() const { return conn_->lastError(); }

void SharedSettings::setQuiet(bool quiet) { conn_->setQuiet(quiet); }

std::string SharedSettings::read(std::string_view app, std::string_view section, std::string_view key,
                                 std::string_view def) const {
  auto v = conn_->get(app, section, key);
  // A stored empty text is a value and is returned; only nullopt brings def.
  return v ? std::move(*v) : std::string(def);
}

std::string SharedSettings::read(std::string_view app, std::string_view section, std::string_view key,
                                 int def) const {
  auto v = conn_->get(app, section, key);
  return v ? std::move(*v) : std::to_string(def);
}

std::int32_t SharedSettings::readInt(std::string_view app, std::string_view section, std::string_view key,
                                     std::int32_t def) const {
  auto v = conn_->get(app, section, key);
  if (!v) return def;
  auto d = parseReal(*v);
  // Accepts any real text, such as ' 7 ' or '2.5', and converts it with roundToInt32; a non-number
  // gives def.
  return d ? roundToInt32(*d) : def;
}

double SharedSettings::readReal(std::string_view app, std::string_view section, std::string_view key,
                                double def) const {
  auto v = conn_->get(app, section, key);
  if (!v) return def;
  auto d = parseReal(*v);
  return d ? *d : def;
}

void SharedSettings::readKeys(std::string_view app, std::string_view section, std::initializer_list<KeyDefault> keys,
                              std::vector<std::string>& values) const {
  values.resize(keys.size());
  // values[i] always answers keys[i]: with 20 keys and a limit of 8, the chunks start at 0, 8 and
  // 16 and hold 8, 8 and 4 keys.
  for (size_t first = 0; first < keys.size(); first += kMaxKeysPerRead)
    conn_->getKeys(app, section, keys.begin() + first, std::min(kMaxKeysPerRead, keys.size() - first),
                   values.data() + first);
}

void SharedSettings::readKeys(std::initializer_list<StoreKeyDefault> keys, std::vector<std::string>& values) const {
  values.resize(keys.size());
  std::array<KeyDefault, kMaxKeysPerRead> run;
  const StoreKeyDefault* first = keys.begin();
  while (first != keys.end()) {
    size_t count = 0;
    for (const StoreKeyDefault* k = first; k != keys.end() && count < kMaxKeysPerRead; ++k, ++count) {
      // A run ends where app or section changes or the limit is reached, so A/x, A/y, B/z, A/w
      // become three statements of 2, 1 and 1 keys.
      if (k->key.app != first->key.app || k->key.section != first->key.section) break;
      run[count] = {k->key.key, k->def};
    }
    conn_->getKeys(first->key.app, first->key.section, run.data(), count,
                   values.data() + (first - keys.begin()));
    first += count;
  }
}

bool SharedSettings::write(std::string_view app, std::string_view section, std::string_view key,
                           std::string_view value) {
  return conn_->put(app, section, key, value);
}

bool SharedSettings::writeInt(std::string_view app, std::string_view section, std::string_view key,
                              std::int64_t value) {
  return write(app, section, key, std::to_string(value));
}

bool SharedSettings::writeReal(std::string_view app, std::string_view section, std::string_view key,
                               double value) {
  // formatReal's round-trip text lets readReal give back the same double.
  return write(app, section, key, formatReal(value));
}

bool SharedSettings::writeFloat(std::string_view app, std::string_view section, std::string_view key,
                                float value) {
  return write(app, section, key, formatFloat(value));
}

bool SharedSettings::writeMany(std::initializer_list<std::pair<StoreKey, std::string_view>> values) {
  return conn_->putMany(std::span(values.begin(), values.size()));
}

bool SharedSettings::writeRows(std::span<const std::pair<StoreKey, std::string_view>> values) {
  return conn_->putMany(values);
}

}  // namespace orbi
