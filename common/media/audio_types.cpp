/*
 * Keeps one list of accepted extensions and one of MIME types in function-local statics, built on
 * first call and returned by reference. The case-insensitive name check and the dialog filter text
 * are both derived from the extension list, so a new entry there reaches both.
 */
#include "common/media/audio_types.h"

#include <cctype>

namespace orbi::media {

const std::vector<std::string_view>& audioExtensions() {
  static const std::vector<std::string_view> list = {"wav",  "wave", "flac", "mp3", "ogg",
                                                     "oga",  "opus", "aif",  "aiff", "aifc"};
  return list;
}

const std::vector<std::string_view>& audioMimeTypes() {
  static const std::vector<std::string_view> list = {
      "audio/x-wav", "audio/wav",         "audio/vnd.wave", "audio/flac",      "audio/x-flac",
      "audio/mpeg",  "audio/ogg",         "audio/x-vorbis+ogg", "audio/vorbis", "audio/opus",
      "audio/x-opus+ogg", "audio/aiff",   "audio/x-aiff"};
  return list;
}

bool hasAudioExtension(std::string_view fileName) {
  // Only the text after the last dot counts, so "song.old.wav" matches; a name with no dot, or
  // ending in a dot (empty extension), matches nothing.
  const std::size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string ext(fileName.substr(dot + 1));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::string_view e : audioExtensions())
    if (ext == e) return true;
  return false;
}

std::string audioFilesFilter() {
  std::string f = "Audio files (";
  for (std::string_view e : audioExtensions()) {
    // The string ends in '(' only before the first extension, so no space is put there: "Audio
    // files (*.wav *.wave ...)".
    if (f.back() != '(') f += ' ';
    f += "*.";
    f += e;
  }
  return f + ")";
}

}  // namespace orbi::media
