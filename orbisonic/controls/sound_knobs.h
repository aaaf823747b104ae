// The six knobs of the Setting panel with their value labels: the four ball
// knobs (their labels show the position) and the two sound knobs, which
// write the tempo factor QT and the pitch factor QP for Tempowarp and keep
// the pitch factor between half and twice the tempo factor.
//
// Handlers read the knob positions themselves. A handler that moves the other
// sound knob sets its position silently (Knob emits only for user turns) and
// never calls the other handler, so the two cannot loop. GUI thread only.
#pragma once

#include <QObject>
#include <array>

#include "common/store/settings.h"

class QLabel;

namespace orbi {

class Knob;

// Factor of a sound-knob position (1..200): 0.5 at 1, 1 at 100, 2 at 200.
double soundKnobFactor(int position);
// The inverse, as a real (the knob rounds it to a whole position).
double soundKnobPosition(double factor);

class SoundKnobs : public QObject {
  Q_OBJECT

 public:
  enum Index { Speed, Rad, Hor, Ver, Pitch, SoundSpeed, Count };
  static constexpr int kBallStart = 500;
  static constexpr int kSoundStart = 100;
  // 0x5F5F63 as the panel's colour value: red 0x63, green 0x5F, blue 0x5F.
  static const QColor kKnobColor;

  // Knobs and labels in Index order; not owned. Connects the knobs' user
  // turns to the handlers.
  SoundKnobs(const std::array<Knob*, Count>& knobs, const std::array<QLabel*, Count>& labels,
             SharedSettings& store, QObject* parent = nullptr);

  // Ranges and colour of the window's design, start positions and labels,
  // without writing the store (start-up writes QP and QT itself).
  void setUp();

  void ballChanged(Index which);
  void pitchChanged();
  void soundSpeedChanged();
  // Runs the handler that belongs to a knob.
  void changed(Index which);

  // Start position of one knob, then its handler.
  void resetKnob(Index which);
  // Colour of all six, then each knob's start position and handler in order.
  void resetAll();

  // Tempo figure for the progress meter: 0 until the sound-speed handler ran.
  double soundSpeedFactor() const { return soundSpeedFactor_; }

  Knob* knob(Index i) const { return knobs_[i]; }
  QLabel* label(Index i) const { return labels_[i]; }

 private:
  void showSoundLabels();
  void writeFactors(double tempo, double pitch);

  std::array<Knob*, Count> knobs_;
  std::array<QLabel*, Count> labels_;
  SharedSettings& store_;
  double soundSpeedFactor_ = 0.0;
};

}  // namespace orbi
