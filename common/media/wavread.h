// wavread: the description of a RIFF/WAVE file (format, where the data
// starts and ends, frame count). Reads no samples. Every failure is reported
// through the installed Reporter ("Error using <step>" + message) and gives
// an all-zero WavInfo; the file is closed on every path.
//
// Beyond the classic reader: chunk sizes are unsigned; a data chunk that
// runs past the end of the file (or says 0xFFFFFFFF) covers the bytes
// present; a fmt chunk with no channels, no block size or a negative sample
// size is refused under read_waveformat; an odd-sized chunk is followed by
// its pad byte unless the byte where the pad should be already starts a
// plausible chunk header (four printable ASCII characters), as in files from
// writers that omit it. A chunk size that cannot be skipped is reported
// once ("Incorrect chunk size information in RIFF file. ") and the walk goes
// on right after that header: a file whose real chunks follow there is
// read; any further trouble in it refuses the file without another report
// (one report per file, never a report per garbage header). Positions and FrameCount are clamped to the 32-bit
// range (a file over 2 GiB is described up to byte 2^31 - 1).
//
// Any thread; does file I/O, so never on an audio thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace orbi {

struct WavInfo {
  std::int16_t FormatTag = 0;
  std::int16_t Channels = 0;
  std::int32_t SampleRate = 0;
  std::int32_t BytesPerSecond = 0;
  std::int16_t BlockAlign = 0;
  std::int16_t BitsPerSample = 0;
  std::int16_t ExtraSize = 0;
  std::int32_t FrameCount = 0;
  std::int32_t DataStart = 0;   // 1-based position of the first data byte
  std::int32_t DataEnd = 0;     // 1-based position of the last data byte
  std::int32_t FileLength = 0;
};

WavInfo wavread(std::string_view path);

}  // namespace orbi
