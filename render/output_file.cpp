/*
 * Output is written to a hidden temporary file that mkstemp creates in the final file's directory.
 * libsndfile writes into that file's descriptor, and commit renames it over the final path, so the
 * final path is replaced only when commit is reached. The destructor closes the descriptor and
 * removes the temporary unless commit succeeded. outputMajorFormat picks the container from the
 * extension, and openOutput opens the sound handle on the temporary.
 */
#include "render/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orbi::render {

std::string lowerExtension(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const auto dot = path.find_last_of('.');
  // A dot inside a directory name does not count: "a.b/c" gives "", while "x.WAV" gives "wav".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot + 1);
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

TempOutput::TempOutput(const std::string& finalPath) : final_(finalPath) {
  const auto slash = finalPath.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "" : finalPath.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
  // Example: "out/song.wav" becomes "out/.song.wav.part-XXXXXX", and mkstemp replaces the six X's
  // in place. Being in the same directory keeps the later rename on one filesystem.
  std::string pattern = dir + "." + base + ".part-XXXXXX";
  fd_ = ::mkstemp(pattern.data());
  if (fd_ >= 0) path_ = pattern;
  else error_ = std::strerror(errno);
}

TempOutput::~TempOutput() {
  if (fd_ >= 0) ::close(fd_);
  if (!path_.empty() && !committed_) ::unlink(path_.c_str());
}

bool TempOutput::commit() {
  // umask can only be read by setting it, so it is restored at once. mkstemp creates the file with
  // 0600, and fchmod gives it 0666 minus the mask.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  (void)::fchmod(fd_, 0666 & ~mask);
  // On POSIX, rename replaces an existing final file in one step.
  if (::rename(path_.c_str(), final_.c_str()) != 0) {
    error_ = std::strerror(errno);
    return false;
  }
  committed_ = true;
  return true;
}

int outputMajorFormat(const std::string& output, std::string& error) {
  const std::string ext = lowerExtension(output);
  if (ext == "wav") return SF_FORMAT_WAV;
  if (ext == "flac") return SF_FORMAT_FLAC;
  error = "unsupported output type '" + (ext.empty() ? output : "." + ext) + "': the output must end in .wav or .flac";
  return 0;
}

std::string openOutput(OutputFile& out, const std::string& output, int major, int rate, int channels, int bits) {
  if (!out.temp.ok()) return "cannot write beside " + output + ": " + out.temp.error();
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  // Any bits other than 24 give 16-bit PCM.
  info.format = major | (bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16);
  if (!sf_format_check(&info))
    return "cannot write " + std::to_string(bits) + "-bit " + lowerExtension(output) + " at " + std::to_string(rate) +
           " Hz";
  // With SF_FALSE, libsndfile leaves the descriptor open, so closing it remains TempOutput's job.
  out.sound.reset(sf_open_fd(out.temp.fd(), SFM_WRITE, &info, SF_FALSE));
  // With a null handle, sf_strerror reports the last open failure.
  if (!out.sound) return "cannot write " + output + ": " + sf_strerror(nullptr);
  return "";
}

}  // namespace orbi::render
