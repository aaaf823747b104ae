// What the window's pictures, boxes, list and keys do: each wired to the
// room that acts on it.
#include <QApplication>
#include <QComboBox>
#include <QKeySequence>
#include <QLabel>
#include <QShortcut>
#include <QTreeWidget>
#include <memory>

#include "orbisonic/engine/effect_stage.h"
#include "orbisonic/controls/ledmeter.h"
#include "orbisonic/controls/sound_knobs.h"
#include "orbisonic/transport/play_place.h"
#include "orbisonic/transport/transport.h"
#include "orbisonic/window/drag.h"
#include "orbisonic/window/frm_head_sound.h"
#include "orbisonic/window/layout.h"
#include "orbisonic/window/seek_controls.h"
#include "orbisonic/window/skin_picture.h"
#include "orbisonic/window/texts.h"

namespace orbi {

// Moving the pointer over the idle picture hides it, which leaves its hot twin to take the
// release. The action runs on the hot twin's release, whatever the button. resetFirst decides
// whether other hover pictures are cleared before the hide.
void FrmHeadSound::wirePair(const char* idle, const char* hot, bool resetFirst, std::function<void()> action) {
  SkinPicture* i = pic(idle);
  connect(i, &SkinPicture::moved, this, [this, i, resetFirst] {
    if (resetFirst) ResetHover();
    i->hide();
  });
  // The action is moved into the lambda, so each call adds exactly one release handler per hot
  // picture. Wiring the same names twice would run the action twice.
  connect(pic(hot), &SkinPicture::released, this, [action = std::move(action)](Qt::MouseButton) { action(); });
}

void FrmHeadSound::wireTopStrip() {
  auto* header = pic("ImgHeader");
  header->setCursor(Qt::SizeAllCursor);
  // The window, the header and strip_ are handed to WindowDrag, and publishGeometry is the
  // callback given with them.
  drag_ = new WindowDrag(*this, *header, *strip_, [this] { publishGeometry(); });
  connect(header, &SkinPicture::pressed, this, [this](Qt::MouseButton b) {
    // Only a left press starts a drag. The window is brought to the top before the drag begins.
    if (b != Qt::LeftButton) return;
    bringToTop();
    drag_->start();
  });

  // Panel buttons: hide pictures (control array Image1) under the open ones.
  const char* openNames[] = {"ImgMclose", "ImgSclose", "ImgRclose"};
  // These arrays run in parallel with openNames by index: 0 is the main panel, 1 the setting
  // panel, 2 the room panel.
  const PanelAction hides[] = {PanelAction::HideMain, PanelAction::HideSetting, PanelAction::HideRoom};
  const PanelAction opens[] = {PanelAction::OpenMain, PanelAction::OpenSetting, PanelAction::OpenRoom};
  for (int i = 0; i < 3; ++i) {
    // The result is used without a check, so each of Image1_0, Image1_1 and Image1_2 must exist.
    auto* hide = findChild<SkinPicture*>(QStringLiteral("Image1_%1").arg(i));
    hide->setProperty("Index", i);
    connect(hide, &SkinPicture::released, this, [this, a = hides[i]](Qt::MouseButton) { panelAction(a); });
    connect(pic(openNames[i]), &SkinPicture::released, this, [this, a = opens[i]](Qt::MouseButton) { panelAction(a); });
  }
  connect(pic("ImgRclose"), &SkinPicture::moved, this, &FrmHeadSound::ResetHover);

  // Help works the other way round: its highlight lies on top.
  connect(pic("ImgHelp"), &SkinPicture::moved, this, [this] {
    ResetHover();
    pic("ImgHelpMV")->show();
  });
  // Help starts on a full click of the highlight, not on release alone as with the pairs below.
  connect(pic("ImgHelpMV"), &SkinPicture::clicked, this, &FrmHeadSound::startHelp);

  wirePair("ImgCntrler", "ImgCntrlerMV", true, [this] { panelAction(PanelAction::PanelOnly); });
  wirePair("ImgMinimaizeSP", "ImgMinimaizeSPmv", true, [this] { showMinimized(); });
  wirePair("ImgCloseALL", "ImgCloseALLmv", false, [this] { closeProgram(); });
  // The wait cursor is set on the press, before the release runs closeProgram.
  connect(pic("ImgCloseALLmv"), &SkinPicture::pressed, this,
          [](Qt::MouseButton) { QApplication::setOverrideCursor(Qt::WaitCursor); });

  // Mouse events over a tree's items go to its viewport rather than to the tree itself, so the
  // filter is placed on the viewport.
  listparts_->viewport()->installEventFilter(this);
  connect(pic("ImgKelvane"), &SkinPicture::moved, this, &FrmHeadSound::ResetHover);
}

void FrmHeadSound::wireMain() {
  lblLogo_->installEventFilter(this);
  for (const char* n : {"ImgMSR", "ImgOPEN", "ImgCDplayerBack", "ImgCDplayerRR", "ImgCDplayerFF", "ImgCDplayerFW"})
    connect(pic(n), &SkinPicture::moved, this, &FrmHeadSound::ResetHover);
  wirePair("ImgHideMain", "ImgHideMainMV", false, [this] { panelAction(PanelAction::HideMain); });
}

void FrmHeadSound::wireSetting() {
  // Index 0 is "2 Dim" and index 1 is "3 Dim".
  cmbDim_->addItems({QStringLiteral("2 Dim"), QStringLiteral("3 Dim")});
  cmbTrack_->setMaxVisibleItems(8);
  auto* cmbEff = child<QComboBox>("CmbEff");
  cmbEff->addItems({QStringLiteral("3D_effect"), QStringLiteral("Echo"), QStringLiteral("Normal")});
  // Index 2 is "Normal". It is selected before the connect below, so this first selection does not
  // reach setChosenEffect.
  cmbEff->setCurrentIndex(2);
  // Every change, by hand or from an item's settings, reaches a run at once.
  connect(cmbEff, &QComboBox::currentIndexChanged, this, [](int i) { setChosenEffect(i); });

  wirePress("ImgReset", "ImgResetDn", [this] { knobs_->resetAll(); });
  wirePress("ImgSAVE", "ImgSaveMV", [this] { transport_->StoreItemSettings(); });

  // knobLabels_ and the pictures follow the order of layout::kKnobs. Because i is cast to
  // SoundKnobs::Index, that order must match the enum.
  for (size_t i = 0; i < layout::kKnobs.size(); ++i) {
    knobLabels_[i]->installEventFilter(this);
    connect(pic(layout::kKnobs[i].picture), &SkinPicture::pressed, this, [this, i](Qt::MouseButton b) {
      // A right press resets only that knob. A left press is left to the knob's other handlers.
      if (b == Qt::RightButton) knobs_->resetKnob(static_cast<SoundKnobs::Index>(i));
    });
  }

  for (const char* n : {"ImgWav", "ImgCD", "ImgMIC", "ImgAUX"}) {
    SkinPicture* b = pic(n);
    connect(b, &SkinPicture::moved, this, [this, b] {
      ResetHover();
      // Only ImgWav gets a tool tip here, and the text is looked up again on every move.
      if (b->objectName() == QLatin1String("ImgWav")) b->setToolTip(texts::window("Wave Files"));
    });
  }
  wirePair("ImgHideSet", "ImgHideSetMV", false, [this] { panelAction(PanelAction::HideSetting); });
}

void FrmHeadSound::wirePress(const char* idleName, const char* pressedName, std::function<void()> action) {
  // Hiding the pressed picture drops Qt's implicit mouse grab, so the twin
  // takes the grab and with it the release of this same click.
  SkinPicture* idle = pic(idleName);
  SkinPicture* pressed = pic(pressedName);
  // The press swaps the two pictures and hands the mouse grab to the pressed one.
  connect(idle, &SkinPicture::pressed, this, [idle, pressed](Qt::MouseButton) {
    idle->hide();
    pressed->show();
    pressed->grabMouse();
  });
  // The release may reach either picture, so both are connected. Trace: press idle, and idle
  // hides; the release reaches pressed, idle shows again and the action runs; a later release seen
  // by idle finds it visible and returns. The action therefore runs once per press.
  for (auto* p : {idle, pressed})
    connect(p, &SkinPicture::released, this, [idle, pressed, action](Qt::MouseButton) {
      if (QWidget::mouseGrabber() == pressed) pressed->releaseMouse();
      if (idle->isVisible()) return;
      idle->show();
      action();
    });
}

void FrmHeadSound::wireSource(const char* button, const char* on, std::function<void()> down,
                              std::function<void()> up, std::function<void()> onAction, bool onOnPress) {
  SkinPicture* b = pic(button);
  SkinPicture* o = pic(on);
  // armed is shared between the button's press handler and the on-picture's handlers, so a release
  // counts only after a down that really ran.
  auto armed = std::make_shared<bool>(false);
  connect(b, &SkinPicture::pressed, this, [this, o, armed, down = std::move(down)](Qt::MouseButton m) {
    if (m != Qt::LeftButton || transport_->busy()) return;
    down();
    *armed = true;
    // Grabbing on o sends the matching release to o, whichever picture lies under the pointer.
    o->grabMouse();
  });
  connect(o, &SkinPicture::released, this, [o, armed, up = std::move(up)](Qt::MouseButton) {
    if (!*armed) return;
    *armed = false;
    if (QWidget::mouseGrabber() == o) o->releaseMouse();
    up();
  });
  // With onOnPress the on-action fires on a left press of o. !*armed keeps it out while a down/up
  // cycle from the button is still open. Otherwise it fires on a full click.
  if (onOnPress) {
    connect(o, &SkinPicture::pressed, this, [this, armed, onAction](Qt::MouseButton m) {
      if (m == Qt::LeftButton && !*armed && !transport_->busy()) onAction();
    });
  } else {
    connect(o, &SkinPicture::clicked, this, [this, onAction] {
      if (!transport_->busy()) onAction();
    });
  }
}

void FrmHeadSound::wireTransport() {
  Transport* t = transport_;
  // Wave and CD run their on-action on press, while Mic and Line run it on click.
  wireSource("ImgWav", "ImgWavOff", [t] { t->wavDown(); }, [t] { t->wavUp(); }, [t] { t->wavOnClick(); }, true);
  wireSource("ImgCD", "ImgCDoff", [t] { t->cdDown(); }, [t] { t->cdUp(); }, [t] { t->cdOnPress(); }, true);
  wireSource("ImgMIC", "ImgMicOff", [t] { t->micDown(); }, [t] { t->micUp(); }, [t] { t->micOnClick(); }, false);
  wireSource("ImgAUX", "ImgAuxOff", [t] { t->lineDown(); }, [t] { t->lineUp(); }, [t] { t->lineOnClick(); }, false);

  // Using t as the receiver ties these connections to the transport's lifetime.
  connect(pic("ImgPlayW"), &SkinPicture::moved, t, [t] {
    if (!t->busy()) t->playHover();
  });
  // With nothing listed Play stays idle under the pointer and opens files.
  connect(pic("ImgPlayW"), &SkinPicture::pressed, t, [t](Qt::MouseButton m) {
    // While something is listed this press does nothing, and Play goes through ImgPlayMv instead.
    if (m == Qt::LeftButton && t->nothingListed()) t->PlayOrOpen();
  });
  connect(pic("ImgPlayMv"), &SkinPicture::pressed, t, [t](Qt::MouseButton m) {
    if (m == Qt::LeftButton) t->PlayOrOpen();
  });
  connect(pic("ImgStopW"), &SkinPicture::moved, t, [t] {
    if (!t->busy()) t->stopHover();
  });
  connect(pic("ImgStopMv"), &SkinPicture::clicked, t, &Transport::Stop);
  connect(pic("ImgPouseW"), &SkinPicture::pressed, t, [t](Qt::MouseButton m) {
    if (m == Qt::LeftButton) t->Pause();
  });
  connect(pic("ImgPouseW"), &SkinPicture::moved, t, [t] {
    // Hovering Pause refreshes the pointers only while the mic or line source is on.
    if (t->state().MicSourceOn || t->state().LineSourceOn) t->UpdateTransportPointers();
  });
  connect(pic("ImgPouseMv"), &SkinPicture::clicked, t, &Transport::Resume);
  // The idle Loop picture turns looping on and its highlight turns it off.
  connect(pic("ImgLoopW"), &SkinPicture::clicked, t, [t] { t->loopClick(true); });
  connect(pic("ImgLoopW"), &SkinPicture::moved, t, &Transport::UpdateTransportPointers);
  connect(pic("ImgLoopMv"), &SkinPicture::clicked, t, [t] { t->loopClick(false); });
  connect(pic("ImgBackTrk"), &SkinPicture::clicked, t, &Transport::Previous);
  connect(pic("ImgFW"), &SkinPicture::clicked, t, &Transport::Next);
  connect(pic("ImgFF"), &SkinPicture::clicked, t, &Transport::FastForwardClick);
  connect(pic("ImgRew"), &SkinPicture::clicked, t, &Transport::RewindClick);
  // Unlike the other hovers, Eject swaps its pictures with no busy check.
  connect(pic("ImgEjectW"), &SkinPicture::moved, this, [this] {
    pic("ImgEjectMv")->show();
    pic("ImgEjectW")->hide();
  });
  connect(pic("ImgEjectMv"), &SkinPicture::clicked, t, &Transport::Eject);
  connect(pic("ImgOPEN"), &SkinPicture::clicked, t, &Transport::Open);
  connect(pic("ImgPlayer"), &SkinPicture::moved, t, [t] {
    if (!t->busy()) t->playerHover();
  });
}

void FrmHeadSound::wirePlayList() {
  Transport* t = transport_;
  listparts_->installEventFilter(this);
  connect(listparts_, &QTreeWidget::itemClicked, t, [t] { t->listClicked(); });
  connect(listparts_, &QTreeWidget::itemDoubleClicked, t, [t] { t->listDoubleClicked(); });
  // The window leaves the topmost band while the file dialog is up.
  connect(pic("ImgExport"), &SkinPicture::clicked, t, [this, t] {
    // Topmost is restored as soon as Export returns.
    setStaysOnTop(false);
    t->Export();
    setStaysOnTop(true);
  });
  connect(pic("ImgImport"), &SkinPicture::clicked, t, [this, t] {
    setStaysOnTop(false);
    t->Import();
    setStaysOnTop(true);
  });
  for (const char* n : {"ImgExport", "ImgImport", "ImgSAVE"}) pic(n)->setCursor(Qt::PointingHandCursor);
}

void FrmHeadSound::wireKeys() {
  Transport* t = transport_;
  // Each shortcut is parented to the window and fires while the window or any of its children has
  // focus. Its native key text is appended to each listed picture's tool tip, for example "Open"
  // becomes "Open (Ctrl+O)". Every listed name must exist, because findChild's result is used
  // without a check.
  auto key = [this](const QKeySequence& seq, std::function<void()> action, std::initializer_list<const char*> pictures) {
    auto* shortcut = new QShortcut(seq, this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, std::move(action));
    // The tool tips name the key.
    const QString name = seq.toString(QKeySequence::NativeText);
    for (const char* p : pictures) {
      QWidget* w = findChild<QWidget*>(QString::fromLatin1(p));
      w->setToolTip(w->toolTip() + QStringLiteral(" (") + name + QLatin1Char(')'));
    }
  };
  key(Qt::Key_Space, [t] {
    // By what the run is heading for: during a start the action waits for it.
    if (t->intendedPlaying()) {
      if (t->intendedPaused()) t->Resume();
      else t->Pause();
      return;
    }
    // The hover step comes first, as it would when the pointer reaches ImgPlayW before a press.
    if (!t->busy()) t->playHover();
    t->PlayOrOpen();
  }, {"ImgPlayW", "ImgPlayMv", "ImgPouseW", "ImgPouseMv"});
  key(QKeySequence(Qt::CTRL | Qt::Key_O), [t] { t->Open(); }, {"ImgOPEN"});
  key(QKeySequence(Qt::CTRL | Qt::Key_Left), [t] { t->Previous(); }, {"ImgBackTrk"});
  key(QKeySequence(Qt::CTRL | Qt::Key_Right), [t] { t->Next(); }, {"ImgFW"});
  key(QKeySequence(Qt::CTRL | Qt::Key_Period), [t] {
    // As the Stop picture: only with something to stop.
    if (!t->state().SourceFilePath.empty() || t->state().CdSourceOn) t->Stop();
  }, {"ImgStopW", "ImgStopMv"});
  // The new loop state is the opposite of the current LoopOn.
  key(QKeySequence(Qt::CTRL | Qt::Key_L), [t] { t->loopClick(!t->state().LoopOn); }, {"ImgLoopW", "ImgLoopMv"});
  key(Qt::Key_F1, [this] { startHelp(); }, {"ImgHelp", "ImgHelpMV"});
  key(QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { closeProgram(); }, {"ImgCloseALL", "ImgCloseALLmv"});
  // Seek and A-B loop: the meter's clicks and drags, arrows and [ ] \.
  new SeekControls(timer_, t->place(), this);
}

void FrmHeadSound::wireRoom() {
  // framBall_ is tagged NOT_MOVE through its "tag" property.
  framBall_->setProperty("tag", QStringLiteral("NOT_MOVE"));
  wirePair("ImgHideRoom", "ImgHideRoomMV", false, [this] { panelAction(PanelAction::HideRoom); });
}

}  // namespace orbi
