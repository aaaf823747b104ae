// orbisonic-render's output: a libsndfile handle on a temporary file beside
// the final one, renamed over it only when the render is complete.
#pragma once

#include <sndfile.h>

#include <memory>
#include <string>

#include "common/media/decoder.h"

namespace orbi::render {

// The handle the player's decoding room uses too.
using SndFile = media::SndFile;

// The extension after the last dot of the file name, lower case ("" for none).
std::string lowerExtension(const std::string& path);

// A temporary file beside the final one; removed unless committed.
class TempOutput {
 public:
  explicit TempOutput(const std::string& finalPath);
  ~TempOutput();
  TempOutput(const TempOutput&) = delete;
  TempOutput& operator=(const TempOutput&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string& error() const { return error_; }
  // The permissions a new file would have, then the rename.
  bool commit();

 private:
  std::string final_, path_, error_;
  int fd_ = -1;
  bool committed_ = false;
};

// The output being written: the temporary file and the sound file on it.
struct OutputFile {
  explicit OutputFile(const std::string& finalPath) : temp(finalPath) {}
  TempOutput temp;
  SndFile sound;
};

// SF_FORMAT_WAV or SF_FORMAT_FLAC for the output's extension; 0 and a
// one-line `error` for any other.
int outputMajorFormat(const std::string& output, std::string& error);

// Opens out.sound (frames of `channels` samples at `rate` Hz, `bits` 16 or
// 24) on out.temp; "" or the reason it cannot be.
std::string openOutput(OutputFile& out, const std::string& output, int major, int rate, int channels, int bits);

}  // namespace orbi::render
