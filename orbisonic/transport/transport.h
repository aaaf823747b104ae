// The sources and the transport of the main window: the WAV, CD, microphone
// and line sources with their buttons, the run steps that start and end a
// processing run (keys, waits, deletions, workers, the playback engine), and
// Play, Stop, Pause, Resume, Loop, Previous, Next, Eject and Open with the
// scrolling title and the end-of-run timer.
//
// It is handed what it drives (the play list, the knobs, the item controls,
// the movement driver, the store) and shows what it does through
// TransportView; its state is one RunState that others read.
//
// Every wait of the run steps is a timed step of a RunSequence: the window
// keeps painting, shows the busy pointer and ignores transport and source
// clicks until the sequence has ended (busy()). A run that cannot start ends
// its sequence with a box naming the program; the keys are then idle.
//
// Files: transport.cpp (the run), transport_stop.cpp (Stop),
// transport_actions.cpp (the other actions), run_end.cpp (the end-of-run
// check, the title, the pointers, the close), sources.cpp and run_steps.cpp
// (the sources and the steps of a run), cd_source.cpp (the CD),
// play_list_actions.cpp (the list). GUI thread only.
#pragma once

#include <sys/types.h>

#include <QList>
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/playlist/phx.h"
#include "common/store/settings.h"
#include "orbisonic/cd/cd_player.h"
#include "orbisonic/engine/run_state.h"
#include "orbisonic/transport/kept_list.h"
#include "orbisonic/transport/transport_view.h"

class QKeyEvent;
class QUrl;

namespace orbi {

class CPlayDat;
class EngineView;
class ItemControls;
class MovementDriver;
class PlayList;
class PlayPlace;
class Preparing;
class StoreRetry;
struct SourcePlan;
struct EngineRun;
class RunSequence;
class SoundKnobs;

class Transport : public QObject, public CdPlayerView {
  Q_OBJECT

 public:
  // Everything handed in outlives the transport.
  Transport(TransportView& view, EngineView& engineView, SharedSettings& store, PlayList& list, SoundKnobs& knobs,
            ItemControls& controls, MovementDriver& movement, QObject* parent = nullptr);
  ~Transport() override;

  const RunState& state() const { return st_; }
  // Tests set the current item directly.
  RunState& stateForTests() { return st_; }

  // Source buttons (press, release) and their switched-on pictures.
  void wavDown();
  void wavUp();
  void wavOnClick();
  void cdDown();
  void cdUp();
  void cdOnPress();
  void micDown();
  void micUp();
  void micOnClick();
  void lineDown();
  void lineUp();
  void lineOnClick();

  // Transport actions, as the pictures run them.
  void Play();
  // The window's Play: with nothing listed it opens files as Eject does.
  void PlayOrOpen();
  bool nothingListed() const;
  void Stop();
  void Pause();
  void Resume();
  void loopClick(bool on);
  void Previous();
  void Next();
  void Eject();
  void Open();
  // The play list: its mouse, keys and drops, the settings save and the
  // play-list file.
  void listClicked();
  void listDoubleClicked();
  // Item i (1-based) becomes the current item and plays, as a click and a
  // double click on it do: a run that goes on is stopped first. Runs once
  // the running sequence has ended; an i that is not an item does nothing.
  void playItem(int item);
  // A key pressed in the list; true when it was used up here.
  bool listKey(QKeyEvent* event);
  void dropFiles(const QList<QUrl>& urls);
  void StoreItemSettings();
  void Export();
  void Import();
  void RemoveSelectedItems();
  // Files from the command line or from a second start: chooses the WAV
  // source when it is not on, then adds the WAV files as a drop adds them;
  // a .phx file is imported as Import Play List imports it.
  void openFiles(const std::vector<std::string>& paths);
  void FastForwardClick();
  void RewindClick();
  void playHover();
  void stopHover();
  void playerHover();
  void UpdateTransportPointers();

  // Timer ticks (TmrLogo 450 ms, TmrPouse 500 ms); tests may call them.
  void tickLogo();
  void tickPauseBlink();
  // The CD panel timer's tick (TimerUdateCDPlayer, 1000 ms).
  void tickCdPanel();
  QTimer& cdPanelTimer() { return cdPanelTimer_; }
  void enableCdPanelTimer();
  void disableCdPanelTimer();
  // The CD drive, opened on first use.
  CD_Player& cdPlayer();

  // CdPlayerView.
  void setCdLedText(const std::string& text) override;
  void clearCdProgress() override;
  void ActiveCd() override;
  void showCdError(const std::string& text) override;
  QTimer& TmrLogo() { return tmrLogo_; }
  QTimer& TmrPouse() { return tmrPouse_; }

  // The close routine's stop: ends the run at once (no timed steps: the
  // window is going), ends the workers within the protocol's margin and
  // deletes the exchange files of a live run.
  void stopForClose();

  // The engine lost the sound server mid-run: the run stops, a box says why
  // (run_faults.cpp). Nothing happens without a run.
  void soundServerLost(const std::string& why);

  // A sequence of run steps is going on: clicks are ignored.
  bool busy() const;
  const RunSequence* sequence() const { return seq_.get(); }
  CPlayDat* engine() const { return engine_.get(); }
  // "PLAY" while a run started by Play goes on, "STOP" otherwise.
  const std::string& playTag() const { return st_.PlayTag; }
  // What the run will be once the start going on and the queued action have
  // run: playing (and paused), or not. The desktop controls report this.
  bool intendedPlaying() const;
  bool intendedPaused() const;
  // The item that sounds: the drive's track during a CD run, else the
  // current item.
  int soundingItem() const;

  // Where Open gets its files (the view's box by default; tests replace it;
  // an empty chooser puts the view's back).
  using FileChooser = std::function<std::vector<std::string>()>;
  void setFileChooser(FileChooser chooser);
  // Where Export and Import get their file name (empty: cancelled).
  using PlayListChooser = std::function<std::string(bool save)>;
  void setPlayListChooser(PlayListChooser chooser);
  // The run steps' clock (tests may speed nothing up: the workers are real).
  int outputWaitLimitMs = 10000;
  // Where a file run is in its source; seek and A-B loop (play_place.cpp).
  PlayPlace& place();

 signals:
  // A sequence of run steps ended (ok, or why it failed).
  void sequenceEnded(bool ok, const QString& why);

 private:
  using Build = std::function<void(RunSequence&)>;
  // Starts a sequence for a user action; false when one is running.
  bool run(const std::string& name, Build build);
  // A transport action asked for while a sequence runs: it runs when the
  // sequence ends; the last one asked for wins.
  enum class Queued { None, Play, Stop, Pause, Resume, Next, Previous };
  bool queueWhenBusy(Queued what);
  void runQueued(Queued what);
  // After a sequence: the queued action, then what waits in whenIdle().
  void runPending();
  // Stop during a start: the start ends where it is, its workers with it.
  void cancelStart();
  // A source button's release that found the window busy shows it again.
  void refuseSource(Picture button);

  // Source steps.
  void SwitchSource(const std::string& which, RunSequence& s);
  void switchToWav(RunSequence& s);
  void switchToCd(RunSequence& s);
  void switchToMic(RunSequence& s);
  void switchToAux(RunSequence& s);
  void switchToNone(RunSequence& s);
  void showSourceButtons(bool wav, bool cd, bool mic, bool aux);
  // Leaving the WAV source (when on) empties the list first.
  void leaveWavWithList(RunSequence& s);
  // The WAV list is kept while another source is chosen and comes back
  // when WAV is chosen again.
  void keepWavList(RunSequence& s);
  void restoreWavList(RunSequence& s);
  void ResetSpeedKnob();
  void WavOff(RunSequence& s);
  void micOff(RunSequence& s);
  void lineOff(RunSequence& s);
  void ClearPlayList(RunSequence& s);
  void CdOff(RunSequence& s);
  void RestartLiveChain(RunSequence& s);
  // Prepare, route, open the drive and start the live run of the CD.
  void startCdRun(RunSequence& s, bool panelTimer = true);
  void listCdTracks();
  void cdPlay(RunSequence& s);
  // restart: a new live run starts at once, so the CD is captured when
  // it plays again.
  void cdStop(RunSequence& s, bool restart = true);
  void cdNext(RunSequence& s, bool next);
  void cdEject(RunSequence& s);
  void importCd(RunSequence& s, std::shared_ptr<std::vector<phx::Record>> records);
  void PrepareLiveChain(RunSequence& s);
  void StartLiveChain(RunSequence& s);
  void StartFileChain(RunSequence& s);
  void StopChain(RunSequence& s);
  void startEngine(RunSequence& s, bool live, int rate);
  void setLed(const std::string& text, int leftTwips);
  void clearLed();
  void setPlayTag(const char* tag) { st_.PlayTag = tag; }

  // Transport steps.
  void playAction(RunSequence& s);
  void stopAction(RunSequence& s);
  void nextAction(RunSequence& s, bool next);
  void playWithHover(RunSequence& s);
  void openAction(RunSequence& s, bool stopFirst);
  void pickItem();
  void PickCurrentItem();
  bool ItemHasDefaultSettings() const;
  void ApplyItemSettings(int item);
  void AddSourceItems(const std::vector<std::string>& paths);
  void OpenWaveFiles();
  // Step 1 of choosing the WAV source again while it is on: flags and
  // pictures, no waits.
  void wavChosen();
  void importAction(RunSequence& s, const std::string& path);
  // After an import rebuilt the list: the table cut to the items, item 1
  // current with its settings.
  void importedListReady();
  void addDropped(const std::vector<std::string>& paths);
  // Runs fn now, or when the running sequence has ended.
  void whenIdle(std::function<void()> fn);
  void refusedFile();
  // The preparing step (prepare_step.cpp): false when the source is
  // refused (the box shown); else the step that writes the channel files.
  bool prepareSource(RunSequence& s);
  // Frames of the channel files the run may start on.
  static std::int64_t startFrames(const SourcePlan& plan);
  bool prepared() const;
  // Cancels a running preparation the run still waits for; false when none runs.
  bool cancelPreparing();
  // Cancels one that goes on while its run plays (its files are deleted).
  void stopPreparing();
  // A converted item's frames and rate for the engine; false for a
  // canonical WAV (its header says them).
  bool preparedItem(EngineRun& run) const;
  void playPrepared(RunSequence& s);
  void ClearMeters();
  void StopDatFile();
  void endOfRunTail();

  // Faults (run_faults.cpp): a worker's WorkerError ends the run with a
  // box (true when it did); the watch looks for one while a run streams
  // (started with every sequence, it stops itself when nothing streams).
  void setUpFaultWatch();
  bool endRunOnWorkerError();
  // Stops the run as Stop does, then shows text; from the event loop.
  void endRunWithError(const std::string& text);
  // Quick waits (quick_waits.cpp): each ends as soon as its reason has,
  // bounded by the time the protocol gives it.
  void setUpQuickWaits();
  // Every worker this program started has ended (and is reaped).
  void waitWorkersGone(RunSequence& s, std::string name, int limitMs);
  // The keys read back as written.
  using KeyValues = std::vector<std::pair<StoreKey, std::string_view>>;
  void waitKeysRead(RunSequence& s, std::string name, int limitMs, KeyValues keys);
  // The engine holds no playback buffer any more.
  void waitPlaybackReleased(RunSequence& s, std::string name, int limitMs);
  // The exchange files named are gone.
  void waitFilesGone(RunSequence& s, std::string name, int limitMs);
  // A file run's end seen between the title's ticks; true when it ended.
  bool checkEndOfRun();
  void watchEndOfRun();

  // Files and workers.
  void deleteExchangeFiles(bool all);
  void endWorkersAfterMargin();
  void writeKey(StoreKey key, std::string_view value);
  // The store's write, or, when it fails or earlier ones still wait, the
  // same write queued in the background until it lands (store_retry.cpp).
  void writeOrRetry(StoreKey key, std::string_view value);

  void show(Picture p) { view_.showPicture(p, true); }
  void hide(Picture p) { view_.showPicture(p, false); }
  void swap(Picture show, Picture hide);
  void setHourglass(bool on);

  TransportView& view_;
  EngineView& engineView_;
  SharedSettings& store_;
  PlayList& list_;
  SoundKnobs& knobs_;
  ItemControls& controls_;
  MovementDriver& movement_;
  RunState st_;
  std::unique_ptr<CPlayDat> engine_;
  std::unique_ptr<RunSequence> seq_;
  std::unique_ptr<Preparing> preparing_;
  QTimer tmrLogo_;
  QTimer tmrPouse_;
  QTimer cdPanelTimer_;
  QTimer endWatch_;
  FileChooser chooser_;
  PlayListChooser phxChooser_;
  int hourglass_ = 0;
  std::unique_ptr<CD_Player> cd_;
  Queued queued_ = Queued::None;
  // The running sequence starts a run that plays (Play, Next while playing).
  bool playStart_ = false;
  std::deque<std::function<void()>> idle_;
  KeptList keptWav_;
  std::unique_ptr<StoreRetry> retry_;
  QTimer faultWatch_;
  std::string shownWorkerError_;  // the WorkerError last shown
  std::unique_ptr<PlayPlace> place_;
};

}  // namespace orbi
