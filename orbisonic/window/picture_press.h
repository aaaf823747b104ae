// A press of a skin picture as the pointer would give it: the pointer
// arrives (so a hover pair shows its twin), then the left button goes down
// and up on whatever picture then lies at the picture's centre, with the
// mouse grab the pictures take for themselves. The keyboard and assistive
// technology press pictures through this, so each runs exactly what its
// click runs. GUI thread only.
#pragma once

namespace orbi {

class SkinPicture;

// Returns false when nothing pressable lies there (a hidden picture).
bool pressPicture(SkinPicture& picture);

// True when the picture is shown and nothing that takes the mouse lies on
// it at its centre: a twin lying under its idle picture is not.
bool pictureOnTop(const SkinPicture& picture);

}  // namespace orbi
