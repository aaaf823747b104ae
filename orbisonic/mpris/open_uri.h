// What OpenUri takes: a local file:// address of a readable regular file
// that is an audio file the decoder reads, or a play-list file. Anything
// else is refused with the reason, which goes back to the caller as a D-Bus
// error; nothing is played and the list stays as it was.
#pragma once

#include <QString>

namespace orbi {

struct OpenUriTarget {
  QString path;           // the local file
  bool playList = false;  // a .phx file
  QString refusal;        // empty: taken
};

OpenUriTarget checkOpenUri(const QString& uri);

}  // namespace orbi
