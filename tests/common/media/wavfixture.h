// A tiny RIFF/WAVE writer for tests: chunks with any declared size, with or
// without the pad byte, so broken files are as easy to make as good ones.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orbi::test::wav {

using Bytes = std::vector<unsigned char>;

inline void put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<unsigned char>(v & 0xFF));
  b.push_back(static_cast<unsigned char>(v >> 8));
}
inline void put32(Bytes& b, std::uint32_t v) {
  put16(b, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(b, static_cast<std::uint16_t>(v >> 16));
}
inline void putText(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct Chunk {
  Chunk(std::string i, Bytes p, std::optional<std::uint32_t> d = std::nullopt, bool withPad = true)
      : id(std::move(i)), payload(std::move(p)), declared(d), pad(withPad) {}
  std::string id;                         // 4 characters
  Bytes payload;
  std::optional<std::uint32_t> declared;  // size field when not payload.size()
  bool pad;                               // 0 byte after an odd payload
};

// "RIFF", size, form type, then the chunks.
inline Bytes riff(const std::vector<Chunk>& chunks, const std::string& form = "WAVE",
                  const std::string& tag = "RIFF") {
  Bytes body;
  putText(body, form);
  for (const auto& c : chunks) {
    putText(body, c.id);
    put32(body, c.declared.value_or(static_cast<std::uint32_t>(c.payload.size())));
    body.insert(body.end(), c.payload.begin(), c.payload.end());
    if (c.pad && c.payload.size() % 2 == 1) body.push_back(0);
  }
  Bytes out;
  putText(out, tag);
  put32(out, static_cast<std::uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// fmt payload: 16 bytes, or 18 with extra size when extra is given.
inline Bytes fmt(std::int16_t tag, std::int16_t channels, std::int32_t rate, std::int16_t bits,
                 std::optional<std::int16_t> extra = std::nullopt, std::optional<std::int16_t> align = std::nullopt) {
  Bytes b;
  const auto blockAlign = align.value_or(static_cast<std::int16_t>(channels * bits / 8));
  put16(b, static_cast<std::uint16_t>(tag));
  put16(b, static_cast<std::uint16_t>(channels));
  put32(b, static_cast<std::uint32_t>(rate));
  put32(b, static_cast<std::uint32_t>(rate * blockAlign));
  put16(b, static_cast<std::uint16_t>(blockAlign));
  put16(b, static_cast<std::uint16_t>(bits));
  if (extra) put16(b, static_cast<std::uint16_t>(*extra));
  return b;
}

inline Bytes pcm16(const std::vector<std::int16_t>& samples) {
  Bytes b;
  for (auto s : samples) put16(b, static_cast<std::uint16_t>(s));
  return b;
}

inline Bytes zeros(std::size_t n) { return Bytes(n, 0); }

// The canonical 44-byte header file.
inline Bytes canonical(std::int16_t channels, std::int32_t rate, std::int16_t bits, const Bytes& data) {
  return riff({{"fmt ", fmt(1, channels, rate, bits)}, {"data", data}});
}

inline Bytes cut(Bytes b, std::size_t keep) {
  b.resize(keep);
  return b;
}

}  // namespace orbi::test::wav
