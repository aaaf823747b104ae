// The play list's side of the main window: adding files (open dialog,
// drops, the command line), choosing the current item and putting its
// settings back, the list's mouse and keys, the settings save and the
// play-list file.
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>
#include <iterator>

#include "common/media/audio_types.h"
#include "common/playlist/phx.h"
#include "common/report.h"
#include "common/store/protocol.h"
#include "orbisonic/engine/cplaydat.h"
#include "orbisonic/engine/run_sequence.h"
#include "orbisonic/controls/sound_knobs.h"
#include "orbisonic/movement/movement.h"
#include "orbisonic/playlist/play_list.h"
#include "orbisonic/transport/item_controls.h"
#include "orbisonic/transport/refused_files.h"
#include "orbisonic/transport/transport.h"

namespace orbi {

using namespace proto;

namespace {

bool isAudioFile(const std::string& path) {
  return media::hasAudioExtension(QFileInfo(QString::fromStdString(path)).fileName().toStdString());
}

bool isPlayListFile(const std::string& path) {
  return QString::fromStdString(path).toLower().endsWith(QLatin1String(".phx"));
}

}  // namespace

// --- The current item and its settings -------------------------------------------

void Transport::PickCurrentItem() {
  const int first = list_.firstSelected();
  if (first == 0) return;
  st_.StartPlayFile = static_cast<std::int16_t>(first);
  if (!ItemHasDefaultSettings()) ApplyItemSettings(st_.StartPlayFile);
}

bool Transport::ItemHasDefaultSettings() const {
  // An item that is not listed has no settings to put back.
  if (st_.StartPlayFile < 1 || st_.StartPlayFile > list_.count()) return true;
  return list_.row(st_.StartPlayFile).hasDefaultSettings();
}

void Transport::ApplyItemSettings(int item) {
  if (item < 1 || item > list_.count()) return;
  controls_.apply(list_.row(item));
  if (engine_) engine_->setSoundSpeedFactor(knobs_.soundSpeedFactor());
}

void Transport::StoreItemSettings() { list_.storeSettings(controls_.values()); }

// --- Adding files --------------------------------------------------------------------

void Transport::wavChosen() {
  // Only reached with the WAV source on: no other source to switch off.
  st_.WavSourceOn = true;
  st_.CdSourceOn = st_.MicSourceOn = st_.LineSourceOn = false;
  hide(Picture::WavButton);
  for (Picture p : {Picture::CdButton, Picture::MicButton, Picture::AuxButton}) show(p);
  swap(Picture::PlayIdle, Picture::PlayHot);
  movement_.setManualMode(false);
  view_.resetRoomCursor();
}

void Transport::AddSourceItems(const std::vector<std::string>& paths) {
  if (st_.WavSourceOn) {
    RefusedFiles oneBox;
    for (const std::string& p : paths) {
      wavChosen();
      oneBox.nowReading(p);
      list_.addWaveFile(p);
      list_.scrollTo(1);
    }
    list_.selectFirstIfNone();
    if (list_.count() > 0) view_.focusList();
  } else if (st_.CdSourceOn) {
    listCdTracks();  // picks the current item itself
    return;
  }
  PickCurrentItem();
}

void Transport::OpenWaveFiles() {
  const std::vector<std::string> files = chooser_();
  if (!files.empty()) AddSourceItems(files);
}

// --- The list's mouse and keys -------------------------------------------------------

void Transport::whenIdle(std::function<void()> fn) {
  if (!busy()) {
    fn();
    return;
  }
  // In order, each after the sequence the one before it started.
  idle_.push_back(std::move(fn));
}

void Transport::listClicked() {
  if (busy()) return;
  // What counts is the selection, not the item under the pointer.
  list_.whitenUpToSecondSelected();
  const int noted = list_.firstSelected();
  PickCurrentItem();
  if (playTag() == "STOP") return;
  run("List click", [this, noted](RunSequence& s) {
    stopAction(s);
    s.expand("current item", [this, noted](RunSequence& sub) {
      if (noted > 0) {
        st_.StartPlayFile = static_cast<std::int16_t>(noted);
        if (!ItemHasDefaultSettings()) ApplyItemSettings(st_.StartPlayFile);
      }
      if (st_.CdSourceOn) {
        cdPlayer().StopCD();
        return;
      }
      sub.step("playback off", [this] {
        tmrLogo_.stop();
        st_.FilePlaybackActive = false;
        movement_.ResetMovement();
        StopDatFile();
        writeKey(keys::Play, kOff);
        writeKey(keys::Mode, kOff);
      });
      waitKeysRead(sub, "playback stops", 100, {{keys::Play, kOff}, {keys::Mode, kOff}});
      sub.step("release files", [this] { StopDatFile(); });
      if (!st_.WavSourceOn) {
        waitWorkersGone(sub, "workers see Mode OFF", 2000);
        sub.step("delete exchange files", [this] { deleteExchangeFiles(true); });
      }
    });
  });
}

void Transport::listDoubleClicked() {
  if (list_.count() == 0) return;
  // The click before it may have started a stop: play once that is done.
  whenIdle([this] {
    run("List double click", [this](RunSequence& s) {
      PickCurrentItem();
      playWithHover(s);
    });
  });
}

void Transport::playItem(int item) {
  whenIdle([this, item] {
    if (item < 1 || item > list_.count()) return;
    run("Play item", [this, item](RunSequence& s) {
      if (playTag() == "PLAY") stopAction(s);
      s.expand("current item", [this, item](RunSequence& sub) {
        list_.select(item);
        PickCurrentItem();
        playWithHover(sub);
      });
    });
  });
}

bool Transport::listKey(QKeyEvent* e) {
  clearLed();
  if (!st_.WavSourceOn) {
    // Select-all belongs to the WAV list only.
    return e->matches(QKeySequence::SelectAll);
  }
  if (e->key() == Qt::Key_Delete || e->key() == Qt::Key_Backspace) {
    RemoveSelectedItems();
    return true;
  }
  if (e->key() == Qt::Key_A) {
    if (e->modifiers() == Qt::ControlModifier) list_.selectAll();
    // Ctrl+Shift+A and the like select nothing.
    return e->modifiers() & Qt::ControlModifier;
  }
  return false;
}

void Transport::RemoveSelectedItems() {
  run("Remove items", [this](RunSequence& s) {
    if (playTag() == "PLAY") {
      stopAction(s);
      s.step("title", [this] { clearLed(); });
    }
    s.step("remove", [this] {
      list_.removeSelected();
      st_.SavedPlayFile = 0;
      // Never below 0: a negative item number would name no item.
      st_.StartPlayFile = static_cast<std::int16_t>(std::max(0, st_.StartPlayFile - 1));
      if (list_.count() == 0) return;
      list_.addToSelection(st_.StartPlayFile < 2 ? 1 : st_.StartPlayFile);
    });
  });
}

// --- Drops and files from outside ----------------------------------------------------

void Transport::addDropped(const std::vector<std::string>& paths) {
  if (st_.LogoTag == "WAV" && list_.count() == 0) {
    clearLed();
    st_.LogoTag = "NULL";
  }
  // Names that are not audio files are left out; the rest is added.
  std::vector<std::string> audio;
  std::copy_if(paths.begin(), paths.end(), std::back_inserter(audio), isAudioFile);
  if (audio.empty()) return;
  AddSourceItems(audio);
}

void Transport::dropFiles(const QList<QUrl>& urls) {
  if (!st_.WavSourceOn || busy()) return;
  std::vector<std::string> paths;
  for (const QUrl& u : urls) {
    // Local files only: a remote name would be fetched by nobody.
    if (!u.isLocalFile()) return;
    paths.push_back(u.toLocalFile().toStdString());
  }
  addDropped(paths);
}

void Transport::openFiles(const std::vector<std::string>& paths) {
  std::vector<std::string> wav;
  std::string phxFile;
  for (const std::string& p : paths) {
    if (isPlayListFile(p)) {
      if (phxFile.empty()) phxFile = p;
    } else {
      wav.push_back(p);
    }
  }
  if (wav.empty() && phxFile.empty()) return;
  whenIdle([this, wav, phxFile] {
    run("Open files", [this, wav, phxFile](RunSequence& s) {
      if (!phxFile.empty()) importAction(s, phxFile);
      if (wav.empty()) return;
      s.expand("WAV source", [this](RunSequence& sub) {
        if (st_.WavSourceOn) return;
        if (playTag() == "PLAY") stopAction(sub);
        sub.step("WAV armed", [this] { wavDown(); });
        sub.expand("SwitchSource WAV", [this](RunSequence& sw) { SwitchSource("WAV", sw); });
        restoreWavList(sub);
        sub.step("ResetSpeedKnob", [this] { ResetSpeedKnob(); });
      });
      s.step("add files", [this, wav] { addDropped(wav); });
    });
  });
}

void Transport::importedListReady() {
  list_.trimRowsToItems();
  // The old list's item numbers mean nothing in this one.
  st_.SavedPlayFile = 0;
  st_.StartPlayFile = 0;
  list_.selectFirstIfNone();
  if (list_.count() > 0) {
    st_.StartPlayFile = 1;
    ApplyItemSettings(1);
  }
}

// --- The play-list file --------------------------------------------------------------

void Transport::Export() {
  if (busy() || list_.count() == 0) return;
  const std::string path = phxChooser_(true);
  if (path.empty()) return;
  std::string bytes;
  for (int i = 1; i <= list_.count(); ++i) bytes += phx::record(list_.row(i), list_.timeText(i));
  std::string why;
  // A failed write leaves the old file; the user must know the list is
  // not saved.
  if (!phx::writeFile(path, bytes, &why))
    report("Export Play List", "The play list could not be saved to " + path + ":\n" + why, BoxIcon::Exclamation);
}

void Transport::Import() {
  if (busy()) return;
  const std::string path = phxChooser_(false);
  if (path.empty()) return;
  run("Import", [this, path](RunSequence& s) { importAction(s, path); });
}

void Transport::importAction(RunSequence& s, const std::string& path) {
  std::string why;
  // Read before anything is cleared: a file that cannot be read leaves the
  // list as it was.
  const std::optional<std::string> bytes = phx::readFile(path, &why);
  if (!bytes) {
    report("Import Play List", "The play list " + path + " could not be read:\n" + why, BoxIcon::Exclamation);
    return;
  }
  if (playTag() == "PLAY") stopAction(s);
  auto records = std::make_shared<std::vector<phx::Record>>(phx::parse(*bytes));
  const bool cd = !records->empty() && records->front().text.rfind("CD", 0) == 0;
  if (cd) keepWavList(s);
  s.step("empty the list", [this] {
    list_.clear();
    StopDatFile();
  });
  StopChain(s);
  if (cd) {
    importCd(s, records);
    return;
  }
  s.step("WAV armed", [this] { wavDown(); });
  s.expand("SwitchSource WAV", [this](RunSequence& sub) { SwitchSource("WAV", sub); });
  s.step("rebuild the list", [this, records] {
    ResetSpeedKnob();
    list_.clear();
    for (const phx::Record& r : *records) {
      const std::optional<phx::SplitText> parts = phx::splitText(r.text);
      if (!parts) break;  // a cut or foreign record ends the import here
      const QFileInfo file(QString::fromStdString(parts->source));
      if (!file.isFile()) continue;  // a WAV file that is gone is left out
      list_.addItem(PlayList::itemName(file.fileName()).toStdString(), parts->time,
                    phx::row(r, parts->source));
    }
    importedListReady();
  });
  s.step("WAV chosen", [this] { wavChosen(); });
}

}  // namespace orbi
