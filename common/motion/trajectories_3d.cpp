// The 3 Dim tracks: the ball's circle and figure eight seen in depth, and
// the meters they drive.
#include <cmath>

#include "common/motion/trajectories.h"
#include "common/rounding.h"

namespace orbi {

void Trajectories::metersFromPan3D(std::int32_t p) {
  if (p < 1) {
    // Example: p -3000 sets Right to 100; p 3000 sets Left to 100.
    meter(Meter::Right, 40 - p / 50.0);
    meter(Meter::Left, -50);
  } else {
    meter(Meter::Left, p / 50.0 + 40);
    meter(Meter::Right, -50);
  }
}

void Trajectories::Circle_3D(std::int32_t RX1, std::int32_t MoveX_0, std::int32_t MoveY_0) {
  InstanceTrackState& s = instance;
  // Each lap turns the circle 10 degrees further about the vertical axis.
  if (!s.circleLapStarted) {
    // The cosine is taken before the increment, so the first lap is flat (cos 0 = 1) and the
    // second is squeezed by cos 10°.
    s.circleTiltCos = std::cos(s.circleTilt * kTrackDeg);
    s.circleTilt += 10;
    s.circleLapStarted = true;
  }
  const double x0 = RX1 * std::cos(shared.Angle3D * kTrackDeg);
  const double x = x0 * s.circleTiltCos;
  const double y = RX1 * std::sin(shared.Angle3D * kTrackDeg);

  shared.Angle3D += 20;
  // The test uses >= because the first lap starts from -π/2 degrees, not -90, and so passes 270
  // without landing on it.
  if (shared.Angle3D >= 270) {
    s.circleLapStarted = false;
    shared.Angle3D = -90;
  }

  // This is constant for a radius: 100 at RX1 40 and 50 at RX1 180.
  meter(Meter::Volume, 100.0 / 7 + 100 - 5.0 * RX1 / 14);

  // The pan has the opposite sign to x: x = RX1 gives -3000. RX1 0 gives 0/0, and then only the
  // volume is set.
  const double pReal = -6000 * x / (2.0 * RX1);
  if (!std::isnan(pReal)) {
    const std::int32_t p = roundToInt32(pReal);
    s.circleLastPan = p;
    pan(p);
    // Volume depends only on the radius: -500 at RX1 180.
    volume(-50.0 * RX1 / 18);
    metersFromPan3D(p);
  } else {
    volume(-50.0 * RX1 / 18);
  }

  moveBall(x + MoveX_0, y + MoveY_0);
}

void Trajectories::FixV8_3D(std::int32_t RX1, std::int32_t RY1, std::int32_t RX2, std::int32_t RY2,
                            std::int32_t MoveX_0, std::int32_t MoveY_0) {
  InstanceTrackState& s = instance;

  if (!s.eightSecondLoop) {
    if (!s.eightLap1Started) {
      s.eightTiltCos1 = std::cos(s.eightTilt1 * kTrackDeg);
      s.eightTilt1 += 10;
      s.eightLap1Started = true;
    }
    const double x = RX1 * std::cos(shared.Angle3D * kTrackDeg) * s.eightTiltCos1;
    // The first loop keeps y between -2*RY1 and 0, above the home place, and the second loop keeps
    // it below.
    const double y = -(RY1 + RY1 * std::sin(shared.Angle3D * kTrackDeg));
    shared.Angle3D += 20;
    if (shared.Angle3D >= 270) {
      s.eightLap1Started = false;
      s.eightSecondLoop = true;
      shared.Angle3D = -90;
    }
    moveBall(MoveX_0 + x, MoveY_0 + y);
    // At y -180 (RY1 90) the meter is 50 and the volume is -1000.
    meter(Meter::Volume, 5 * y / 18 + 100);
    const double pReal = -6000 * x / (2.0 * RX1);
    if (!std::isnan(pReal)) {
      const std::int32_t p = roundToInt32(pReal);
      s.eightLastPan = p;
      pan(p);
      volume(50 * y / 9);
      metersFromPan3D(p);
    } else {
      volume(50 * y / 9);
    }
  }

  // Also on the tick the first loop ended: the ball moves twice.
  if (s.eightSecondLoop) {
    if (!s.eightLap2Started) {
      s.eightTiltCos2 = std::cos(s.eightTilt2 * kTrackDeg);
      s.eightTilt2 += 10;
      s.eightLap2Started = true;
    }
    const double x = RX2 * std::cos(shared.Angle3D * kTrackDeg) * s.eightTiltCos2;
    const double y = RY2 + RY2 * std::sin(shared.Angle3D * kTrackDeg);
    shared.Angle3D += 20;
    // The end of the second loop clears every lap flag, so the next tick starts loop one with the
    // next tilt.
    if (shared.Angle3D >= 270) {
      s.eightLap1Started = false;
      s.eightLap2Started = false;
      s.eightSecondLoop = false;
      shared.Angle3D = -90;
    }
    moveBall(MoveX_0 + x, MoveY_0 + y);
    meter(Meter::Volume, 100 - 5 * y / 18);
    const double pReal = 6000 * x / (-2.0 * RX2);
    if (!std::isnan(pReal)) {
      const std::int32_t p = roundToInt32(pReal);
      s.eightLastPan = p;
      pan(p);
      // y runs from 0 to 2*RY2, so the volume falls from 0 to -1000 at RY2 90.
      volume(-50 * y / 9);
      metersFromPan3D(p);
    } else {
      volume(-50 * y / 9);
    }
  }
}

}  // namespace orbi
