#include "common/media/wavread.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "common/report.h"
#include "common/media/samplefile.h"
#include "common/text.h"

namespace orbi {
namespace {

struct ChunkInfo {
  std::string id;     // trimmed: "fmt " reads as "fmt"
  std::int64_t size;  // the 32 size bits taken as unsigned
};


class Reader {
 public:
  explicit Reader(sf::FileNo f) : f_(f) {}

  // After a chunk size that could not be skipped the walk goes on through
  // whatever follows: one report per file is enough, so the rest of the
  // walk says nothing and the first new trouble refuses the file.
  void beQuiet() { quiet_ = true; }
  bool quiet() const { return quiet_; }
  void complain(std::string_view routine, std::string_view message) const {
    if (!quiet_) reportErrorUsing(routine, message);
  }

  std::optional<ChunkInfo> read_ckinfo() {
    // A quiet walk ends at the end of the file without fread's own report.
    if (quiet_ && sf::ftell(f_) + 8 > sf::flength(f_)) return std::nullopt;
    sf::ReadResult id = sf::fread(f_, 4, "uchar");
    if (id.count < 4) {
      complain("read_ckinfo", "Truncated chunk header found -possibly not a WAV file");
      return std::nullopt;
    }
    ChunkInfo ck{sf::deblank(id.values, id.kind), 0};
    sf::ReadResult size = sf::fread(f_, 1, "long");
    if (size.count != 1) {
      complain("read_ckinfo", "Truncated chunk data found- possibly not a WAV file");
      return std::nullopt;
    }
    // A size is never negative: taking the bits as signed would let a chunk
    // seek backwards and walk the same headers forever.
    ck.size = static_cast<std::int64_t>(static_cast<std::uint32_t>(size.values[0]));
    return ck;
  }

  std::optional<ChunkInfo> read_cktype(std::string_view expected) {
    std::optional<ChunkInfo> ck = read_ckinfo();
    if (!ck) return std::nullopt;
    if (!expected.empty() && !equalsNoCase(ck->id, expected)) {
      complain("read_cktype", "<" + std::string(expected) + "-ck> did not appear as expected");
      return std::nullopt;
    }
    return ck;
  }

  bool find_refftype(std::string_view expected) {
    sf::ReadResult form = sf::fread(f_, 4, "uchar");
    if (form.count < 4) {
      complain("find_refftype", "Truncated RIFF data found- possibly not a WAV file");
      return false;
    }
    if (!equalsNoCase(sf::deblank(form.values, form.kind), expected)) {
      complain("find_refftype", "Not a WAV file");
      return false;
    }
    return true;
  }

  bool read_factck(const ChunkInfo& ck, WavInfo& info) {
    if (ck.size <= 3) {
      complain("read_factck", "Error reading <fact-ck> chunc.");
      return false;
    }
    sf::ReadResult frames = sf::fread(f_, 1, "long");
    if (frames.count == 1) info.FrameCount = frames.values[0];  // replaced once data is found
    if (sf::fseek(f_, ck.size - 4, "SEEK_CUR") != 0) {
      complain("read_factck", "Error reading <fact-ck> chunk");
      return false;
    }
    return true;
  }

  bool read_waveformat(const ChunkInfo& ck, WavInfo& info) {
    const std::int64_t s = ck.size;
    if (s <= 13) return fail("Error reading <wave-fmt> chunk");
    sf::ReadResult tag = sf::fread(f_, 1, "short");
    sf::ReadResult channels = sf::fread(f_, 1, "short");
    sf::ReadResult rate = sf::fread(f_, 1, "long");
    sf::ReadResult bps = sf::fread(f_, 1, "long");
    sf::ReadResult align = sf::fread(f_, 1, "short");
    // A chunk cut short by the end of the file would leave the markers -999
    // in the description.
    for (const auto* r : {&tag, &channels, &rate, &bps, &align})
      if (r->count != 1) return fail("Error reading <wave-fmt> chunk");
    info.FormatTag = static_cast<std::int16_t>(tag.values[0]);
    info.Channels = static_cast<std::int16_t>(channels.values[0]);
    info.SampleRate = rate.values[0];
    info.BytesPerSecond = bps.values[0];
    info.BlockAlign = static_cast<std::int16_t>(align.values[0]);
    info.BitsPerSample = 0;
    info.ExtraSize = 0;
    std::int64_t used = 14;
    if (info.FormatTag == 1) {
      if (s <= 15) return fail("error reading <wave-fmt> chunk");
      sf::ReadResult bits = sf::fread(f_, 1, "short");
      if (bits.count != 1) return fail("Error reading PCM <wave-fmt> chunk");
      info.BitsPerSample = static_cast<std::int16_t>(bits.values[0]);
      used = 16;
      if (s >= 18) {
        sf::ReadResult extra = sf::fread(f_, 1, "short");
        if (extra.count != 1) return fail("Error reading PCM <wave-fmt> chunc.");
        info.ExtraSize = static_cast<std::int16_t>(extra.values[0]);
        used = 18;
      }
    }
    // The frame count divides by channels x bits; a block size of 0 marks
    // the same broken header.
    // The field is unsigned; above 32767 it does not fit the description.
    if (info.Channels < 0)
      return fail("Invalid <wave-fmt> chunk: " + std::to_string(channels.values[0] & 0xFFFF) +
                  " channels are more than this reader takes (at most 32767)");
    if (info.Channels == 0) return fail("Invalid <wave-fmt> chunk: the channel count must be 1 or more");
    if (info.BlockAlign <= 0) return fail("Invalid <wave-fmt> chunk: the block size must be 1 or more");
    if (info.BitsPerSample < 0) return fail("Invalid <wave-fmt> chunk: the sample size must not be negative");
    if (sf::fseek(f_, s - used, "SEEK_CUR") != 0) return fail("Error reading <wave_fmt> chunk.");
    return true;
  }

  // A chunk of odd size is followed by a pad byte. Writers that leave it
  // out put the next header right there; a real pad byte is 0 and so never
  // starts a plausible header.
  void skipPadByte(const ChunkInfo& ck) {
    if (ck.size % 2 == 0) return;
    const std::int64_t here = sf::ftell(f_);
    const std::int64_t length = sf::flength(f_);
    if (here < 1 || here > length) return;
    // here <= length, so this read never reports.
    sf::ReadResult next = sf::fread(f_, 4, "uchar");
    bool plausible = next.count == 4;
    for (std::int32_t c : next.values) plausible = plausible && c >= 0x20 && c <= 0x7E;
    sf::fseek(f_, here - 1, "SEEK_SET");
    if (!plausible) sf::fseek(f_, 1, "SEEK_CUR");
  }

 private:
  bool fail(std::string_view message) {
    complain("read_waveformat", message);
    return false;
  }

  sf::FileNo f_;
  bool quiet_ = false;
};

WavInfo describe(sf::FileNo f) {
  WavInfo info;
  const std::int64_t length = sf::flength(f);
  // Positions are 32-bit; a longer file is described as far as they reach.
  const std::int64_t usable = std::min<std::int64_t>(length, std::numeric_limits<std::int32_t>::max());
  info.FileLength = static_cast<std::int32_t>(usable);

  Reader rd(f);
  if (!rd.read_cktype("RIFF")) return {};
  if (!rd.find_refftype("WAVE")) return {};

  bool formatSeen = false;
  for (;;) {
    std::optional<ChunkInfo> ck = rd.read_ckinfo();
    if (!ck) return {};
    if (ck->id == "data") {
      if (!formatSeen) {
        rd.complain("wavread", "Corrupt WAV file : found data before format information.");
        return {};
      }
      const std::int64_t start = sf::ftell(f);
      if (start > std::numeric_limits<std::int32_t>::max()) {
        rd.complain("wavread", "Corrupt WAV file : data starts beyond 2 GB.");
        return {};
      }
      // A size running past the end (streaming writers leave 0xFFFFFFFF)
      // covers only the bytes that are there.
      const std::int64_t end = std::min(start + ck->size - 1, usable);
      info.DataStart = static_cast<std::int32_t>(start);
      info.DataEnd = static_cast<std::int32_t>(end);
      break;
    }
    if (ck->id == "fact") {
      if (!rd.read_factck(*ck, info)) return {};
    } else if (ck->id == "fmt") {
      if (!rd.read_waveformat(*ck, info)) return {};
      formatSeen = true;
    } else if (ck->id == "INFO") {
      if (sf::fseek(f, ck->size, "SEEK_CUR") != 0) continue;
    } else if (sf::fseek(f, ck->size, "SEEK_CUR") != 0) {
      // Once: a second such size means the walk is reading garbage.
      if (rd.quiet()) return {};
      report("Incorrect chunk size information in RIFF file. ");
      rd.beQuiet();
      continue;
    }
    rd.skipPadByte(*ck);
  }

  if (info.BitsPerSample == 0) info.BitsPerSample = 16;
  const std::int64_t bytes = static_cast<std::int64_t>(info.DataEnd) - info.DataStart + 1;
  const std::int64_t bitsPerFrame = static_cast<std::int64_t>(info.BitsPerSample) * info.Channels;
  const std::int64_t frames = bytes * 8 / bitsPerFrame;  // both factors checked positive
  info.FrameCount = static_cast<std::int32_t>(std::min<std::int64_t>(frames, std::numeric_limits<std::int32_t>::max()));
  return info;
}

}  // namespace

WavInfo wavread(std::string_view path) {
  sf::FileNo f = sf::open_wav(path);
  if (f < 0) return {};
  WavInfo info = describe(f);
  sf::fclose(f);
  return info;
}

}  // namespace orbi
