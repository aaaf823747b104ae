// Playing while Orbisonic still writes the channel files: a block the files
// do not hold yet is waited for while keys::ChannelFilesGrowing says
// "True", instead of being taken for the end of the input.
#pragma once

#include <cstdint>

namespace orbi {

class SharedSettings;

// The input's length in bytes (the shorter channel file; rightFd < 0 for
// mono) once it reaches `want`, or as it is when the files no longer grow:
// the key is not "True", Mode has left "ON", a stop was requested, or
// nothing was added for stallMs.
std::int64_t AwaitInput(const SharedSettings& store, int leftFd, int rightFd, std::int64_t want, int stallMs = 10000);

}  // namespace orbi
