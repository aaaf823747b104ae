// wavread: the description of a RIFF/WAVE file (format, where the data
// starts and ends, frame count). Reads no samples. Every failure is reported
// once through the installed Reporter and gives an all-zero WavInfo.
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
