// The play list's side of the main window: adding files (open dialog,
// drops, the command line), choosing the current item and putting its
// settings back, the list's mouse and keys, the settings save and the
// play-list file.
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>

#include "common/playlist/phx.h"
#include "common/report.h"
#include "common/store/protocol.h"
#include "orbisonic/engine/cplaydat.h"
#include "orbisonic/engine/run_sequence.h"
#include "orbisonic/controls/sound_knobs.h"
#include "orbisonic/movement/movement.h"
#include "orbisonic/playlist/play_list.h"
#include "orbisonic/transport/transport.h"
#include "orbisonic/window/frm_head_sound.h"
#include "orbisonic/window/skin_picture.h"

namespace orbi {

using namespace proto;

namespace {

bool endsInWav(const QString& name) { return name.toLower().endsWith(QLatin1String("wav")); }

bool isPlayListFile(const std::string& path) {
  return QString::fromStdString(path).toLower().endsWith(QLatin1String(".phx"));
}

QString phxDialog(QWidget* parent, bool save) {
  QFileDialog d(parent, save ? QStringLiteral("Export Play List") : QStringLiteral("Import Play List"));
  d.setNameFilter(QStringLiteral("Phonoplex files (*.phx)"));
  d.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  d.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // A name typed without an extension gets ".phx"; replacing a file is
  // asked about (the dialog checks the name with its extension).
  d.setDefaultSuffix(QStringLiteral("phx"));
  d.setOption(QFileDialog::DontConfirmOverwrite, false);
  d.setWindowFlag(Qt::WindowStaysOnTopHint);
  if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return {};
  return d.selectedFiles().first();
}

}  // namespace

// --- The current item and its settings -------------------------------------------

void Transport::PickCurrentItem() {
  const int first = list_.firstSelected();
  if (first == 0) return;
  StartPlayFile = static_cast<std::int16_t>(first);
  if (!ItemHasDefaultSettings()) ApplyItemSettings(StartPlayFile);
}

bool Transport::ItemHasDefaultSettings() const { return list_.row(StartPlayFile).hasDefaultSettings(); }

void Transport::ApplyItemSettings(int item) {
  w_.applyItemSettings(list_.row(item));
  if (engine_) engine_->setSoundSpeedFactor(w_.knobs_->soundSpeedFactor());
}

void Transport::StoreItemSettings() { list_.storeSettings(w_.itemControlValues()); }

// --- Adding files --------------------------------------------------------------------

void Transport::wavChosen() {
  // Only reached with the WAV source on: no other source to switch off.
  WavSourceOn = true;
  CdSourceOn = MicSourceOn = LineSourceOn = false;
  pic("ImgWav")->hide();
  for (const char* n : {"ImgCD", "ImgMIC", "ImgAUX"}) pic(n)->show();
  swap("ImgPlayW", "ImgPlayMv");
  w_.movement_->setManualMode(false);
  w_.image2_->setCursor(Qt::ArrowCursor);
}

void Transport::AddSourceItems(const std::vector<std::string>& paths) {
  if (WavSourceOn) {
    for (const std::string& p : paths) {
      wavChosen();
      list_.addWaveFile(p);
      list_.scrollTo(1);
    }
    list_.selectFirstIfNone();
    if (list_.count() > 0) w_.listparts_->setFocus();
  } else if (CdSourceOn) {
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
  auto* once = new QObject(this);
  connect(this, &Transport::sequenceEnded, once, [once, fn = std::move(fn)] {
    once->deleteLater();
    fn();
  });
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
        StartPlayFile = static_cast<std::int16_t>(noted);
        if (!ItemHasDefaultSettings()) ApplyItemSettings(StartPlayFile);
      }
      if (CdSourceOn) {
        cdPlayer().StopCD();
        return;
      }
      sub.step("playback off", [this] {
        tmrLogo_.stop();
        FilePlaybackActive = false;
        w_.movement_->ResetMovement();
        StopDatFile();
        writeKey(kPlay, kOff);
        writeKey(kMode, kOff);
      });
      sub.waitMs("playback stops", 100);
      sub.step("release files", [this] { StopDatFile(); });
      if (!WavSourceOn) {
        sub.waitMs("workers see Mode OFF", 2000);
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

bool Transport::listKey(QKeyEvent* e) {
  clearLed();
  if (!WavSourceOn) {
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
      SavedPlayFile = 0;
      // Never below 0: a negative item number would name no item.
      StartPlayFile = static_cast<std::int16_t>(std::max(0, StartPlayFile - 1));
      if (list_.count() == 0) return;
      list_.addToSelection(StartPlayFile < 2 ? 1 : StartPlayFile);
    });
  });
}

// --- Drops and files from outside ----------------------------------------------------

void Transport::addDropped(const std::vector<std::string>& paths) {
  if (w_.lblLogo_->property("tag").toString() == QLatin1String("WAV") && list_.count() == 0) {
    clearLed();
    w_.lblLogo_->setProperty("tag", QStringLiteral("NULL"));
  }
  if (paths.empty()) return;
  // One name that is not a WAV file and the whole drop is ignored.
  for (const std::string& p : paths)
    if (!endsInWav(QFileInfo(QString::fromStdString(p)).fileName())) return;
  AddSourceItems(paths);
}

void Transport::dropFiles(const QList<QUrl>& urls) {
  if (!WavSourceOn || busy()) return;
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
        if (WavSourceOn) return;
        if (playTag() == "PLAY") stopAction(sub);
        sub.step("WAV armed", [this] { wavDown(); });
        sub.expand("SwitchSource WAV", [this](RunSequence& sw) { SwitchSource("WAV", sw); });
        sub.step("ResetSpeedKnob", [this] { ResetSpeedKnob(); });
      });
      s.step("add files", [this, wav] { addDropped(wav); });
    });
  });
}

void Transport::importedListReady() {
  list_.trimRowsToItems();
  // The old list's item numbers mean nothing in this one.
  SavedPlayFile = 0;
  StartPlayFile = 0;
  list_.selectFirstIfNone();
  if (list_.count() > 0) {
    StartPlayFile = 1;
    ApplyItemSettings(1);
  }
}

// --- The play-list file --------------------------------------------------------------

void Transport::Export() {
  if (busy() || list_.count() == 0) return;
  const std::string path = phxChooser_ ? phxChooser_(true) : phxDialog(&w_, true).toStdString();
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
  const std::string path = phxChooser_ ? phxChooser_(false) : phxDialog(&w_, false).toStdString();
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
      const QString name = file.fileName();
      list_.addItem(name.left(std::max<qsizetype>(0, name.size() - 4)).toStdString(), parts->time,
                    phx::row(r, parts->source));
    }
    importedListReady();
  });
  s.step("WAV chosen", [this] { wavChosen(); });
}

}  // namespace orbi
