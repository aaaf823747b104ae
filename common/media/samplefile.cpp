/*
 * Keeps a process-wide table of open read-only descriptors, each with its own 1-based position,
 * and serves reads of little-endian values at that position. open_raw fills the first free slot or
 * appends one, and fclose frees a slot for reuse. Every other call looks the number up under the
 * same mutex, re-reads the file length with fstat, and reads through preadFully at the stored
 * position rather than at the descriptor's offset. open_wav, open_dat, fseek, fread and deblank
 * report failures through reportErrorUsing; the rest fail without a report.
 */
#include "common/media/samplefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>

#include "common/fdio.h"
#include "common/posix.h"
#include "common/report.h"
#include "common/text.h"

namespace orbi::sf {
namespace {

// File numbers are 16-bit; the table never hands out more than this.
constexpr std::size_t kMaxFiles = 32767;

// A slot with fd -1 is free; lookup treats it as not open, and open_raw reuses it.
struct OpenFile {
  int fd = -1;
  std::int64_t pos = 1;  // 1-based
};

std::mutex g_mutex;
std::vector<OpenFile> g_files;  // number n is g_files[n - 1]

// The caller must hold g_mutex. With three slots, f = 4 gives null and f = 2 gives g_files[1],
// unless that slot has been freed.
OpenFile* lookup(FileNo f) {
  if (f < 1 || static_cast<std::size_t>(f) > g_files.size()) return nullptr;
  OpenFile& of = g_files[static_cast<std::size_t>(f) - 1];
  return of.fd >= 0 ? &of : nullptr;
}

std::int64_t lengthOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

// Reads up to n bytes at the 1-based position; returns bytes read.
std::size_t readAt(int fd, std::int64_t pos, unsigned char* out, std::size_t n) {
  // Position 1 is byte offset 0.
  return preadFully(fd, out, n, static_cast<off_t>(pos - 1));
}

bool hasDot(std::string_view path) { return path.find('.') != std::string_view::npos; }

FileNo openChecked(std::string_view path, std::string_view ext, std::string_view routine,
                   std::string_view message) {
  std::string full(path);
  // Any '.' anywhere in the path suppresses the extension, so "dir.v/take" is opened as it is.
  if (!hasDot(full)) full += ext;
  FileNo f = open_raw(full);
  if (f < 0) reportErrorUsing(routine, message);
  return f;
}

// kind is written only for a known word; otherwise fread's result keeps its default 'i'.
std::optional<int> elementSize(std::string_view precision, char& kind) {
  if (precision == "uchar") { kind = 'b'; return 1; }
  if (precision == "short") { kind = 'i'; return 2; }
  if (precision == "long") { kind = 'L'; return 4; }
  return std::nullopt;
}

std::int32_t decode(const unsigned char* p, int size) {
  switch (size) {
    case 1: return p[0];
    // Little-endian and sign-extended through int16: bytes FE FF give 0xFFFE, which is -2. Case 1
    // stays unsigned, 0..255.
    case 2: return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
    default:
      return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                       (static_cast<std::uint32_t>(p[2]) << 16) |
                                       (static_cast<std::uint32_t>(p[3]) << 24));
  }
}


std::string deblankAs(std::string_view routine, const std::vector<std::int32_t>& codes, char kind) {
  // Unchecked runs keep only the low byte: a code of 321 (0x141) becomes 'A'.
  const bool checked = codes.size() == 1 || kind == 'L' || kind == 'r';
  std::string s;
  s.reserve(codes.size());
  for (std::int32_t c : codes) {
    if (checked && (c < 0 || c > 255)) {
      reportErrorUsing(routine, "Out of range");
      return {};
    }
    s.push_back(static_cast<char>(static_cast<unsigned char>(c & 0xFF)));
  }
  auto first = s.find_first_not_of(' ');
  // An empty or all-blank run gives "".
  if (first == std::string::npos) return {};
  auto last = s.find_last_not_of(' ');
  return s.substr(first, last - first + 1);
}

}  // namespace

std::int32_t ReadResult::value() const {
  // A count of -1 falls through to 0.
  if (count >= 1 && !values.empty()) return values[0];
  if (count == 0) return kind == 'b' ? 999 : -999;
  return 0;
}

FileNo open_raw(const std::string& path) {
  // Non-blocking: a FIFO under the name must not hold the reader.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st {};
  // Only regular files are kept; the descriptor is closed on every refusal.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  std::lock_guard lock(g_mutex);
  // Reusing the lowest freed slot keeps numbers small, so kMaxFiles bounds only files open at
  // once.
  for (std::size_t i = 0; i < g_files.size(); ++i) {
    if (g_files[i].fd < 0) {
      g_files[i] = OpenFile{fd, 1};
      return static_cast<FileNo>(i + 1);
    }
  }
  // 32767 is the largest positive int16, so every number fits FileNo.
  if (g_files.size() >= kMaxFiles) {
    ::close(fd);
    return -1;
  }
  g_files.push_back(OpenFile{fd, 1});
  return static_cast<FileNo>(g_files.size());
}

FileNo open_wav(std::string_view path) {
  return openChecked(path, ".wav", "open_wav.",
                     " Cannot open specifid WAV file for input, because file not exist.");
}

FileNo open_dat(std::string_view path) {
  return openChecked(path, ".dat", "open_dat.",
                     " Cannot open specifid dat file for input, because file not exist.");
}

void fclose(FileNo f) {
  std::lock_guard lock(g_mutex);
  if (OpenFile* of = lookup(f)) {
    ::close(of->fd);
    *of = OpenFile{};
  }
}

std::size_t openFileCount() {
  std::lock_guard lock(g_mutex);
  std::size_t n = 0;
  for (const auto& of : g_files) n += of.fd >= 0 ? 1 : 0;
  return n;
}

std::int64_t flength(FileNo f) {
  std::lock_guard lock(g_mutex);
  OpenFile* of = lookup(f);
  return of ? lengthOf(of->fd) : -1;
}

std::int64_t ftell(FileNo f) {
  std::lock_guard lock(g_mutex);
  OpenFile* of = lookup(f);
  return of ? of->pos : -1;
}

int fseek(FileNo f, std::int64_t offset, std::string_view origin) {
  enum class Origin { Set, Cur, End } o;
  if (equalsNoCase(origin, "SEEK_SET")) {
    o = Origin::Set;
  } else if (equalsNoCase(origin, "SEEK_CUR")) {
    o = Origin::Cur;
  } else if (equalsNoCase(origin, "SEEK_END")) {
    o = Origin::End;
  } else {
    reportErrorUsing("fseek", "The third operand must be SEEK_SET or SEEK_CUR or SEEK_END ");
    return -1;
  }
  std::lock_guard lock(g_mutex);
  OpenFile* of = lookup(f);
  if (!of) return -1;
  const std::int64_t length = lengthOf(of->fd);
  if (length < 0) return -1;
  // Offsets come from file headers; keep the sums inside 64 bits.
  constexpr std::int64_t kLimit = std::int64_t{1} << 62;
  // With offset and position both inside 2^62, none of the sums below can overflow int64.
  if (offset > kLimit || offset < -kLimit) return -1;
  std::int64_t target = 0;
  switch (o) {
    // For a 10-byte file, SEEK_END with -2 gives 9, and SEEK_SET with 0 gives 1.
    case Origin::Set: target = offset + 1; break;
    case Origin::Cur: target = of->pos + offset; break;
    case Origin::End: target = length + 1 + offset; break;
  }
  // A target of length + 1 (11 here) is allowed; 12 is refused and the position is left unchanged.
  if (target < 1 || target > length + 1) return -1;
  of->pos = target;
  return 0;
}

ReadResult fread(FileNo f, std::int64_t n, std::string_view precision) {
  ReadResult r;
  std::optional<int> size = elementSize(precision, r.kind);
  if (!size) {
    r.count = -1;
    reportErrorUsing("fread", "Unsupported precision");
    return r;
  }
  bool pastEnd = false;
  {
    std::lock_guard lock(g_mutex);
    OpenFile* of = lookup(f);
    if (!of) {
      r.count = -1;
      return r;
    }
    const std::int64_t length = lengthOf(of->fd);
    // Standing at length + 1 is not past the end. For length 10 and pos 9 with "long", whole is 2
    // / 4 = 0, so count is 0 and value() gives -999.
    if (of->pos > length) {
      pastEnd = true;
    } else {
      std::int64_t whole = (length - of->pos + 1) / *size;
      // A negative n reads nothing.
      std::int64_t want = n < 0 ? 0 : n;
      if (want > whole) want = whole;
      // count is int32, so the request is capped there.
      if (want > std::numeric_limits<std::int32_t>::max()) want = std::numeric_limits<std::int32_t>::max();
      std::vector<unsigned char> bytes(static_cast<std::size_t>(want) * static_cast<std::size_t>(*size));
      // A short read drops any partial trailing value, and the position advances only by whole
      // values.
      std::size_t got = readAt(of->fd, of->pos, bytes.data(), bytes.size()) / static_cast<std::size_t>(*size);
      r.values.resize(got);
      for (std::size_t i = 0; i < got; ++i) r.values[i] = decode(bytes.data() + i * static_cast<std::size_t>(*size), *size);
      r.count = static_cast<std::int32_t>(got);
      of->pos += static_cast<std::int64_t>(got) * *size;
    }
  }
  // The report is made after the locked block has ended.
  if (pastEnd) {
    r.count = -1;
    reportErrorUsing("fread", "Empty matrix: out of file size");
  }
  return r;
}

std::size_t readSamples(FileNo f, std::int16_t* out, std::size_t n) {
  std::lock_guard lock(g_mutex);
  OpenFile* of = lookup(f);
  if (!of || n == 0) return 0;
  const std::int64_t length = lengthOf(of->fd);
  if (of->pos > length) return 0;
  // For length 11 and pos 2, (11 - 2 + 1) / 2 = 5 samples remain.
  const auto whole = static_cast<std::uint64_t>((length - of->pos + 1) / 2);
  if (n > whole) n = static_cast<std::size_t>(whole);
  auto* bytes = reinterpret_cast<unsigned char*>(out);
  const std::size_t got = readAt(of->fd, of->pos, bytes, n * 2) / 2;
  // Decode in place: each sample's two bytes become that sample, so the
  // result is right on any host byte order.
  for (std::size_t i = 0; i < got; ++i) {
    const std::int16_t s = getLe16(&bytes[2 * i]);
    std::memcpy(out + i, &s, sizeof s);
  }
  of->pos += static_cast<std::int64_t>(got) * 2;
  return got;
}

// Both wrappers differ only in the routine name that appears in the "Out of range" report.
std::string deblank(const std::vector<std::int32_t>& codes, char kind) { return deblankAs("deblank", codes, kind); }
std::string deblank1(const std::vector<std::int32_t>& codes, char kind) { return deblankAs("deblank1", codes, kind); }

}  // namespace orbi::sf
