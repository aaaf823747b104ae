/*
 * Ties six knobs to their labels and the settings store. Each user turn goes through changed,
 * either to the ball handler, which labels the position, or to a sound handler. A sound handler
 * maps both sound positions to factors, silently pulls the other knob back within half to twice
 * its own factor, relabels both and writes the pair in one transaction. setUp configures the knobs
 * without writing, while resetKnob and resetAll set start positions and then run the handlers,
 * which do write.
 */
#include "orbisonic/controls/sound_knobs.h"

#include <QLabel>

#include "common/store/keys.h"
#include "orbisonic/controls/knob.h"

namespace orbi {

const QColor SoundKnobs::kKnobColor{0x63, 0x5F, 0x5F};

double soundKnobFactor(int position) {
  // Positions 1..99 map linearly onto 0.5..about 0.995, and 100 up maps to position / 100: 50
  // gives 0.7475 and 150 gives 1.5.
  if (position < 100) return (position - 1) * 0.5 / 99.0 + 0.5;
  return position / 100.0;
}

double soundKnobPosition(double factor) {
  if (factor >= 1.0) return 100.0 * factor;
  // For example, 0.75 gives (0.25 * 99 / 0.5) + 1 = 50.5.
  return (factor - 0.5) * 99.0 / 0.5 + 1.0;
}

SoundKnobs::SoundKnobs(const std::array<Knob*, Count>& knobs, const std::array<QLabel*, Count>& labels,
                       SharedSettings& store, QObject* parent)
    : QObject(parent), knobs_(knobs), labels_(labels), store_(store) {
  for (int i = 0; i < Count; ++i) {
    const auto which = static_cast<Index>(i);
    // which is captured by value, so each lambda keeps its own knob index.
    connect(knobs_[i], &Knob::positionChanged, this, [this, which] { changed(which); });
  }
}

void SoundKnobs::setUp() {
  for (int i = 0; i < Count; ++i) {
    const bool sound = i == Pitch || i == SoundSpeed;
    // Limits are all set before any position, so the ball start of 500 is not clamped to the
    // default maximum of 100.
    knobs_[i]->setLimits(sound ? 1 : 0, sound ? 200 : 1000);
    knobs_[i]->setColor(kKnobColor);
  }
  for (int i = 0; i < Count; ++i) {
    const bool sound = i == Pitch || i == SoundSpeed;
    knobs_[i]->setPosition(sound ? kSoundStart : kBallStart);
    labels_[i]->setText(QString::number(knobs_[i]->position()));
  }
  // The sound labels read 5 * position - 500, which is 0 at the start position 100.
  labels_[SoundSpeed]->setText(QStringLiteral("0"));
  labels_[Pitch]->setText(QStringLiteral("0"));
}

void SoundKnobs::changed(Index which) {
  if (which == Pitch)
    pitchChanged();
  else if (which == SoundSpeed)
    soundSpeedChanged();
  else
    ballChanged(which);
}

void SoundKnobs::ballChanged(Index which) {
  labels_[which]->setText(QString::number(knobs_[which]->position()));
}

void SoundKnobs::pitchChanged() {
  const double a = soundKnobFactor(knobs_[Pitch]->position());
  double b = soundKnobFactor(knobs_[SoundSpeed]->position());
  // For example, Pitch at 200 gives a = 2; SoundSpeed at 1 gives b = 0.5 < 1, so b becomes 1 and
  // SoundSpeed moves to position 100.
  if (b < a / 2 || b > 2 * a) {
    b = b < a / 2 ? a / 2 : 2 * a;
    // setPosition is silent, so the other sound handler does not run.
    knobs_[SoundSpeed]->setPosition(roundToInt32(soundKnobPosition(b)));
  }
  showSoundLabels();
  writeFactors(b, a);
}

void SoundKnobs::soundSpeedChanged() {
  double a = soundKnobFactor(knobs_[Pitch]->position());
  const double b = soundKnobFactor(knobs_[SoundSpeed]->position());
  // The stored figure is the factor times 1.2 below position 100, and times 0.82 from 100 up.
  soundSpeedFactor_ = knobs_[SoundSpeed]->position() < 100 ? b * 1.2 : b * 0.82;
  if (a < b / 2 || a > 2 * b) {
    a = a < b / 2 ? b / 2 : 2 * b;
    knobs_[Pitch]->setPosition(roundToInt32(soundKnobPosition(a)));
  }
  showSoundLabels();
  writeFactors(b, a);
}

void SoundKnobs::showSoundLabels() {
  // The labels run from -495 at position 1 to 500 at position 200.
  labels_[Pitch]->setText(QString::number(5 * knobs_[Pitch]->position() - 500));
  labels_[SoundSpeed]->setText(QString::number(5 * knobs_[SoundSpeed]->position() - 500));
}

void SoundKnobs::writeFactors(double tempo, double pitch) {
  // One transaction: Tempowarp reads the pair together and must never take
  // the new QT with the old QP.
  store_.writeMany({{keys::QT, formatReal(tempo)}, {keys::QP, formatReal(pitch)}});
}

void SoundKnobs::resetKnob(Index which) {
  const bool sound = which == Pitch || which == SoundSpeed;
  knobs_[which]->setPosition(sound ? kSoundStart : kBallStart);
  changed(which);
}

void SoundKnobs::resetAll() {
  for (auto* k : knobs_) k->setColor(kKnobColor);
  for (int i = 0; i < Count; ++i) resetKnob(static_cast<Index>(i));
  labels_[SoundSpeed]->setText(QStringLiteral("0"));
  labels_[Pitch]->setText(QStringLiteral("0"));
}

}  // namespace orbi
