// The audio files the programs take, named once: file-name extensions and
// MIME types for the open dialog, drops, the command line, a second start
// and the desktop media controls. Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orbi::media {

// Lower case, without the dot: wav wave flac mp3 ogg oga opus aif aiff aifc.
const std::vector<std::string_view>& audioExtensions();
// audio/x-wav audio/wav ... audio/x-aiff, in a fixed order.
const std::vector<std::string_view>& audioMimeTypes();

// The name ends in "." and one of audioExtensions() (any letter case).
bool hasAudioExtension(std::string_view fileName);

// "Audio files (*.wav *.wave ...)", for a file dialog's first filter.
std::string audioFilesFilter();

}  // namespace orbi::media
