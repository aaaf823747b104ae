// The Player's seeking: a file run's place through the transport's PlayPlace.
#include <cmath>

#include "orbisonic/mpris/mpris.h"
#include "orbisonic/transport/play_place.h"
#include "orbisonic/transport/transport.h"

namespace orbi {

bool Mpris::canSeek() const { return transport_.place().canSeek(); }

void Mpris::seek(qlonglong offsetUs) {
  later([this, offsetUs] {
    PlayPlace& place = transport_.place();
    // Before the start is the start; beyond the end the item ends as it would.
    if (place.canSeek()) place.seekTo(std::max(0.0, place.heardSeconds() + static_cast<double>(offsetUs) / 1e6));
  });
}

void Mpris::setPosition(const QDBusObjectPath& track, qlonglong positionUs) {
  later([this, track, positionUs] {
    PlayPlace& place = transport_.place();
    if (!place.canSeek() || track != trackPath(transport_.soundingItem())) return;
    const double seconds = static_cast<double>(positionUs) / 1e6;
    if (seconds < 0 || seconds > place.lengthSeconds()) return;
    place.seekTo(seconds);
  });
}

}  // namespace orbi
