#include "common/playlist/phx.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/fdio.h"

namespace orbi::phx {
namespace {

// Windows-1252 bytes 0x80..0x9F. The five bytes the code page leaves
// undefined map to the C1 control of the same number, as Windows does, so
// every byte has a character and reads back to itself.
constexpr char32_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
};

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Length in bytes of the well-formed UTF-8 sequence at s[i] (no overlong
// forms, surrogates or code points above U+10FFFF), 0 when there is none;
// its code point in *cp.
std::size_t utf8Sequence(std::string_view s, std::size_t i, char32_t* cp) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c0 = b(i);
  if (c0 < 0x80) {
    *cp = c0;
    return 1;
  }
  std::size_t n;
  char32_t v;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    n = 2, v = c0 & 0x1F;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    n = 3, v = c0 & 0x0F;
    if (c0 == 0xE0) lo = 0xA0;
    if (c0 == 0xED) hi = 0x9F;
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    n = 4, v = c0 & 0x07;
    if (c0 == 0xF0) lo = 0x90;
    if (c0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (s.size() - i < n) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const unsigned char c = b(i + k);
    if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) return 0;
    v = (v << 6) | (c & 0x3F);
  }
  *cp = v;
  return n;
}

bool isUtf8(std::string_view s) {
  char32_t cp;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = utf8Sequence(s, i, &cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

bool hasNonAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

// A field the reader will take for UTF-8.
bool readsAsUtf8(std::string_view bytes) { return hasNonAscii(bytes) && isUtf8(bytes); }

int cp1252Byte(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  for (int k = 0; k < 32; ++k)
    if (kHigh[k] == c) return 0x80 + k;
  return -1;
}

// The text in Windows-1252, or nullopt when it has a character the code
// page lacks or is not UTF-8 at all.
std::optional<std::string> toCp1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  char32_t cp;
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t n = utf8Sequence(utf8, i, &cp);
    if (n == 0) return std::nullopt;
    const int byte = cp1252Byte(cp);
    if (byte < 0) return std::nullopt;
    out += static_cast<char>(byte);
    i += n;
  }
  return out;
}

// The longest prefix of at most `limit` bytes that does not end inside a
// UTF-8 sequence.
std::string_view cutUtf8(std::string_view s, std::size_t limit) {
  if (s.size() <= limit) return s;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

void putLe64(std::string& out, double v) {
  const auto u = std::bit_cast<std::uint64_t>(v);
  for (int k = 0; k < 8; ++k) out += static_cast<char>((u >> (8 * k)) & 0xFF);
}

double getLe64(const char* in) {
  std::uint64_t u = 0;
  for (int k = 7; k >= 0; --k) u = (u << 8) | static_cast<unsigned char>(in[k]);
  return std::bit_cast<double>(u);
}

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

void setError(std::string* error, const std::string& what, int err) {
  if (error) *error = what + ": " + std::strerror(err);
}

}  // namespace

std::string encodeText(std::string_view utf8) {
  // Bytes that would read back as UTF-8 go out as UTF-8, so a name such as
  // "Ã©" is not mistaken for "é" when read.
  if (std::optional<std::string> cp = toCp1252(utf8); cp && !readsAsUtf8(*cp)) return *cp;
  return std::string(utf8);
}

std::string decodeText(std::string_view bytes) {
  if (isUtf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    appendUtf8(out, b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : char32_t{b});
  }
  return out;
}

std::string record(const PartRow& row, std::string_view timeText) {
  std::string out;
  out.reserve(kRecordSize);
  for (int s = 0; s < PartRow::Count; ++s) putLe64(out, row.value(static_cast<PartRow::Slot>(s)));

  std::string text = row.SourceText;
  text += '/';
  text += timeText;
  std::string field = encodeText(text);
  if (field.size() > kTextSize) {
    // The format cuts the text; cut where the reader decodes the prefix as
    // the start of the same text: Windows-1252 at any byte unless the cut
    // bytes would pass for UTF-8, UTF-8 only between characters.
    const bool asCp1252 = field != text || !hasNonAscii(text);
    if (asCp1252 && !readsAsUtf8(std::string_view(field).substr(0, kTextSize))) {
      field.resize(kTextSize);
    } else {
      field = std::string(isUtf8(text) ? cutUtf8(text, kTextSize) : std::string_view(text).substr(0, kTextSize));
    }
  }
  out += field;
  out.append(kRecordSize - out.size(), ' ');
  return out;
}

PartRow row(const Record& record, std::string sourceText) {
  PartRow r;
  for (std::size_t i = 0; i < record.slotValues.size(); ++i) r.slotValues[i] = record.slotValues[i];
  r.SourceText = std::move(sourceText);
  return r;
}

std::vector<Record> parse(std::string_view bytes) {
  std::vector<Record> records;
  records.reserve(bytes.size() / kRecordSize);
  for (std::size_t at = 0; bytes.size() - at >= kRecordSize; at += kRecordSize) {
    Record r;
    for (int s = 0; s < PartRow::Count; ++s) r.slotValues[s] = getLe64(bytes.data() + at + 8 * s);
    r.text = decodeText(trimBlanks(bytes.substr(at + 8 * PartRow::Count, kTextSize)));
    records.push_back(std::move(r));
  }
  return records;
}

std::optional<SplitText> splitText(std::string_view text) {
  const std::size_t slash = text.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view time = text.substr(slash + 1);
  // A cut inside the source leaves a folder name after the last "/"; one of
  // digits only (a year, say) would otherwise pass for a time, so a time
  // must hold a colon.
  bool colon = false;
  for (char c : time) {
    if (c == ':') colon = true;
    else if (c < '0' || c > '9') return std::nullopt;
  }
  if (!colon) return std::nullopt;
  return SplitText{std::string(text.substr(0, slash)), std::string(time)};
}

std::optional<std::string> readFile(const std::string& path, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    setError(error, path, errno);
    return std::nullopt;
  }
  std::string bytes;
  char buf[65536];
  for (;;) {
    const std::size_t n = readFully(fd, buf, sizeof buf);
    bytes.append(buf, n);
    if (n == sizeof buf) continue;
    if (errno != 0) {
      setError(error, path, errno);
      ::close(fd);
      return std::nullopt;
    }
    break;
  }
  ::close(fd);
  return bytes;
}

namespace {

// The folder cannot take a temporary file but the file itself may be
// written: the bytes go into it in place. A failure part-way puts the old
// bytes back as far as it can.
bool writeInPlace(const std::string& target, std::string_view bytes, const std::string& path, std::string* error) {
  const std::optional<std::string> old = readFile(target);
  const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    setError(error, path, errno);
    return false;
  }
  const auto put = [fd](std::string_view b) {
    return ::lseek(fd, 0, SEEK_SET) == 0 && writeFully(fd, b.data(), b.size()) &&
           ::ftruncate(fd, static_cast<off_t>(b.size())) == 0 && ::fsync(fd) == 0;
  };
  if (!put(bytes)) {
    const int err = errno;
    if (old) (void)put(*old);
    ::close(fd);
    setError(error, path, err);
    return false;
  }
  if (::close(fd) != 0) {
    setError(error, path, errno);
    return false;
  }
  return true;
}

}  // namespace

bool writeFile(const std::string& path, std::string_view bytes, std::string* error) {
  // Through a link, the file it names is the one to replace.
  std::string target = path;
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    target = real;
    std::free(real);
  }
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  struct stat old {};
  const bool replacing = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);

  // O_EXCL on a name of our own instead of mkstemp: the file is created with
  // the usual mode less the umask, not 0600.
  static std::atomic<unsigned> counter{0};
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = folder + "/." + name + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    const int err = errno;
    if (replacing && (err == EACCES || err == EPERM) && ::access(target.c_str(), W_OK) == 0)
      return writeInPlace(target, bytes, path, error);
    setError(error, path, err);
    return false;
  }
  const auto fail = [&](int err) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    setError(error, path, err);
    return false;
  };
  if (!writeFully(fd, bytes.data(), bytes.size())) return fail(errno);
  // The file being replaced keeps its mode (and its group when we may).
  if (replacing) {
    if (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
      // Not a member of that group: the folder's default group stays.
    }
    if (::fchmod(fd, old.st_mode & 07777) != 0) return fail(errno);
  }
  if (::fsync(fd) != 0) return fail(errno);
  const int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return fail(errno);
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail(errno);
  // The new name is only durable once the folder is.
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace orbi::phx
