// The sources: their buttons, choosing one and leaving it.
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QTreeWidget>

#include "common/media/wavread.h"
#include "common/report.h"
#include "common/store/protocol.h"
#include "orbisonic/controls/knob.h"
#include "orbisonic/controls/ledmeter.h"
#include "orbisonic/controls/sound_knobs.h"
#include "orbisonic/engine/cplaydat.h"
#include "orbisonic/engine/run_sequence.h"
#include "orbisonic/mixer/route_mixer.h"
#include "orbisonic/movement/movement.h"
#include "orbisonic/playlist/play_list.h"
#include "orbisonic/transport/item_controls.h"
#include "orbisonic/transport/transport.h"

namespace orbi {

using namespace proto;

// --- Source buttons -------------------------------------------------------------

void Transport::wavDown() {
  // Pressing the WAV button opens the list to drops at once; refuseSource closes it again if the
  // run is refused.
  hide(Picture::WavButton);
  view_.setListAcceptsDrops(true);
}

void Transport::wavUp() {
  // run() returns false when it does not start the sequence; the button hidden on press is then
  // shown again.
  const bool started = run("WAV source", [this](RunSequence& s) {
    if (playTag() == "PLAY") stopAction(s);
    // SwitchSource comes first so that WavSourceOn is already true when ResetSpeedKnob runs in the
    // last step, giving the knob its lower limit of 1.
    s.expand("SwitchSource WAV", [this](RunSequence& sub) { SwitchSource("WAV", sub); });
    s.expand("ClearPlayList", [this](RunSequence& sub) { ClearPlayList(sub); });
    // Brings back a list kept when WAV was left for CD, Mic or none; with nothing kept, the list
    // stays empty.
    restoreWavList(s);
    s.step("WAV armed", [this] {
      ResetSpeedKnob();
      setLed("      Insert Wave files.", 90);
      st_.LogoTag = "WAV";
    });
  });
  if (!started) refuseSource(Picture::WavButton);
}

void Transport::wavOnClick() {
  // The list is cleared before WavOff, so a playing item is stopped by ClearPlayList's own
  // stopAction before the source goes.
  run("WAV off", [this](RunSequence& s) {
    ClearPlayList(s);
    s.expand("WavOff", [this](RunSequence& sub) { WavOff(sub); });
    s.step("logo panel", [this] { view_.showLogoPanel(); });
  });
}

void Transport::micDown() { hide(Picture::MicButton); }

void Transport::micUp() {
  const bool started = run("Microphone", [this](RunSequence& s) {
    // A CD source is turned off and its list emptied before the microphone flag is set.
    if (st_.CdSourceOn) {
      CdOff(s);
      ClearPlayList(s);
    }
    // Set before SwitchSource, so switchToMic clears only the WAV, CD and line flags and leaves
    // this one true.
    s.step("MicSourceOn", [this] { st_.MicSourceOn = true; });
    s.expand("SwitchSource Mic", [this](RunSequence& sub) { SwitchSource("Mic", sub); });
    // WavSourceOn is false here, so the knob's range is 100 to 200 at position 100: a live source
    // can only be sped up.
    s.step("ResetSpeedKnob", [this] { ResetSpeedKnob(); });
    PrepareLiveChain(s);
    s.step("caption", [this] { setLed("         Microphone", 90); });
    s.step("RouteMixer Mic", [] { RouteMixer("Mic"); });
    StartLiveChain(s);
  });
  if (!started) refuseSource(Picture::MicButton);
}

void Transport::micOnClick() {
  run("Microphone off", [this](RunSequence& s) { micOff(s); });
}

void Transport::lineDown() { hide(Picture::AuxButton); }

void Transport::lineUp() {
  // Without a line input our capture would record the microphone, which
  // can howl through speakers: say so and start nothing.
  if (!busy() && !HasRecordingLine("Line")) {
    report("Line In", "No line input was found, so nothing is recorded.", BoxIcon::Exclamation);
    refuseSource(Picture::AuxButton);
    return;
  }
  const bool started = run("Line in", [this](RunSequence& s) {
    s.step("LineSourceOn", [this] { st_.LineSourceOn = true; });
    s.expand("SwitchSource Aux", [this](RunSequence& sub) { SwitchSource("Aux", sub); });
    PrepareLiveChain(s);
    s.step("caption", [this] {
      setLed("           LINE IN", 90);
      ResetSpeedKnob();
    });
    s.step("RouteMixer Line", [] { RouteMixer("Line"); });
    StartLiveChain(s);
  });
  if (!started) refuseSource(Picture::AuxButton);
}

void Transport::lineOnClick() {
  run("Line in off", [this](RunSequence& s) { lineOff(s); });
}

void Transport::micOff(RunSequence& s) {
  // Playback is stopped first, then up to 1000 ms are given for the engine to drop its stream
  // buffer before StopChain ends the workers.
  s.step("microphone off", [this] {
    movement_.ResetMovement();
    StopDatFile();
  });
  waitPlaybackReleased(s, "playback drains", 1000);
  StopChain(s);
  s.step("microphone button", [this] {
    view_.resetRoomCursor();
    // Cleared only after StopChain, unlike lineOff, which clears its flag before.
    st_.MicSourceOn = false;
    show(Picture::MicButton);
    clearLed();
    UnrouteMixer();
  });
}

void Transport::lineOff(RunSequence& s) {
  s.step("line off", [this] {
    movement_.ResetMovement();
    view_.resetRoomCursor();
    st_.LineSourceOn = false;
    show(Picture::AuxButton);
  });
  StopChain(s);
  s.step("caption", [this] {
    clearLed();
    UnrouteMixer();
  });
}

// --- Source steps ---------------------------------------------------------------

void Transport::SwitchSource(const std::string& which, RunSequence& s) {
  // Any other name turns nothing off and only runs the end step.
  if (which == "WAV") switchToWav(s);
  else if (which == "CD") switchToCd(s);
  else if (which == "Mic") switchToMic(s);
  else if (which == "Aux") switchToAux(s);
  else if (which == "ALL") switchToNone(s);
  s.step("SwitchSource end", [this] {
    swap(Picture::PlayIdle, Picture::PlayHot);
    movement_.setManualMode(false);
    view_.resetRoomCursor();
  });
}

void Transport::showSourceButtons(bool wav, bool cd, bool mic, bool aux) {
  if (wav) show(Picture::WavButton);
  if (cd) show(Picture::CdButton);
  if (mic) show(Picture::MicButton);
  if (aux) show(Picture::AuxButton);
}

void Transport::leaveWavWithList(RunSequence& s) {
  // Keeps the WAV list before emptying it, so a later WAV source gets it back through
  // restoreWavList.
  if (!st_.WavSourceOn) return;
  keepWavList(s);
  ClearPlayList(s);
  s.expand("WavOff", [this](RunSequence& sub) { WavOff(sub); });
}

void Transport::switchToWav(RunSequence& s) {
  if (st_.CdSourceOn) CdOff(s);
  if (st_.MicSourceOn) {
    micOff(s);
    // Leaving the microphone for WAV starts the pause button's blink timer again.
    s.step("pause blink on", [this] { tmrPouse_.start(); });
  }
  if (st_.LineSourceOn) lineOff(s);
  s.step("WAV chosen", [this] {
    st_.WavSourceOn = true;
    hide(Picture::WavButton);
    // WavSourceOn stays true and the other three flags are cleared; only the WAV button stays
    // hidden.
    st_.CdSourceOn = st_.MicSourceOn = st_.LineSourceOn = false;
    showSourceButtons(false, true, true, true);
  });
}

void Transport::switchToCd(RunSequence& s) {
  leaveWavWithList(s);
  if (st_.MicSourceOn) micOff(s);
  if (st_.LineSourceOn) lineOff(s);
  s.step("CD flags", [this] {
    view_.resetProgress();
    view_.showProgress(true);
    show(Picture::EjectIdle);
    hide(Picture::EjectHot);
    // CdSourceOn is not set here.
    st_.WavSourceOn = st_.MicSourceOn = st_.LineSourceOn = false;
    showSourceButtons(true, false, true, true);
  });
}

void Transport::switchToMic(RunSequence& s) {
  s.step("Mic chosen", [this] {
    tmrPouse_.stop();
    view_.showProgress(false);
  });
  leaveWavWithList(s);
  if (st_.CdSourceOn) CdOff(s);
  if (st_.LineSourceOn) lineOff(s);
  s.step("Mic flags", [this] {
    for (Picture p : {Picture::EjectIdle, Picture::EjectHot}) hide(p);
    st_.WavSourceOn = st_.CdSourceOn = st_.LineSourceOn = false;
    showSourceButtons(true, true, false, true);
    swap(Picture::PauseIdle, Picture::PauseHot);
  });
}

void Transport::switchToAux(RunSequence& s) {
  s.step("Aux chosen", [this] { view_.showProgress(false); });
  // The play list stays for the line input.
  if (st_.WavSourceOn) {
    keepWavList(s);
    WavOff(s);
  }
  if (st_.CdSourceOn) CdOff(s);
  if (st_.MicSourceOn) micOff(s);
  s.step("Aux flags", [this] {
    for (Picture p : {Picture::EjectIdle, Picture::EjectHot}) hide(p);
    st_.WavSourceOn = st_.CdSourceOn = st_.MicSourceOn = false;
    showSourceButtons(true, true, true, false);
    swap(Picture::PauseIdle, Picture::PauseHot);
  });
}

// Only WAV and CD are turned off by steps; the microphone and line flags are just cleared in the
// last step.
void Transport::switchToNone(RunSequence& s) {
  s.step("ALL", [this] { view_.showProgress(false); });
  leaveWavWithList(s);
  if (st_.CdSourceOn) CdOff(s);
  s.step("ALL flags", [this] {
    for (Picture p : {Picture::EjectIdle, Picture::EjectHot}) hide(p);
    st_.WavSourceOn = st_.CdSourceOn = st_.MicSourceOn = st_.LineSourceOn = false;
    showSourceButtons(true, true, true, true);
  });
}

void Transport::ResetSpeedKnob() {
  Knob* k = knobs_.knob(SoundKnobs::SoundSpeed);
  // A live source cannot be slowed below its real time; a file can.
  k->setLimits(st_.WavSourceOn ? 1 : 100, 200);
  k->setPosition(100);
  knobs_.soundSpeedChanged();
  // The label is reset by hand to read 0 at position 100.
  knobs_.label(SoundKnobs::SoundSpeed)->setText(QStringLiteral("0"));
  // A running engine takes the new factor at once; without one, startEngine reads it when the next
  // run starts.
  if (engine_) engine_->setSoundSpeedFactor(knobs_.soundSpeedFactor());
}

void Transport::WavOff(RunSequence& s) {
  s.step("WavOff", [this] {
    tmrLogo_.stop();
    movement_.ResetMovement();
    view_.resetRoomCursor();
    // Cleared before StopChain, whose file step is decided when reached: with WAV off, it waits
    // for the workers and deletes all four exchange files, the channel files included.
    st_.WavSourceOn = false;
    show(Picture::WavButton);
  });
  StopChain(s);
  s.step("caption", [this] { clearLed(); });
}

void Transport::ClearPlayList(RunSequence& s) {
  // Decided when reached: a source's own stop before it may have ended the run.
  s.expand("ClearPlayList", [this](RunSequence& sub) {
    // Checked when this step is reached, so a run already ended by an earlier step is not stopped
    // twice.
    if (playTag() == "PLAY") stopAction(sub);
    sub.step("empty the list", [this] {
      list_.clear();
      clearLed();
      // Both play positions go back to the first item with the list.
      st_.SavedPlayFile = 0;
      st_.StartPlayFile = 0;
    });
  });
}

void Transport::keepWavList(RunSequence& s) {
  s.step("keep the WAV list", [this] {
    // Checked again when the step runs: an earlier step may already have turned WAV off, and then
    // nothing is kept.
    if (st_.WavSourceOn) keptWav_.keep(list_);
  });
}

void Transport::restoreWavList(RunSequence& s) {
  s.step("the WAV list back", [this] {
    if (keptWav_.empty()) return;
    list_.clear();
    // The current list is emptied first, so the kept items replace it rather than being added to
    // it.
    keptWav_.restoreTo(list_);
    importedListReady();
  });
}

void Transport::refuseSource(Picture button) {
  show(button);
  // Drops stay open only if WAV was already the source; this undoes wavDown's opening after a
  // refused start.
  view_.setListAcceptsDrops(st_.WavSourceOn);
}

}  // namespace orbi
