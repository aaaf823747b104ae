// The main window's constructor, part two: the layout's widgets found by
// name, and the ball layer that draws the ball over them.
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QTreeWidget>

#include "orbisonic/controls/knob.h"
#include "orbisonic/controls/ledmeter.h"
#include "orbisonic/window/ball_layer.h"
#include "orbisonic/window/frm_head_sound.h"
#include "orbisonic/window/layout.h"
#include "orbisonic/window/skin_picture.h"

namespace orbi {

void FrmHeadSound::findWidgets() {
  picForm_ = child<QLabel>("PicForm");
  picBall_ = child<QLabel>("PicBall");
  imgMain_ = pic("ImgMAIN");
  for (size_t i = 0; i < lines_.size(); ++i) lines_[i] = findChild<QWidget*>(QStringLiteral("Line%1").arg(i));
  listparts_ = child<QTreeWidget>("Listparts");
  frmKelvane_ = child<QFrame>("FrmKelvane");
  lblLogo_ = child<QLabel>("lblLogo");
  picture1_ = child<QWidget>("Picture1");
  meter1_ = child<LEDMeter>("LEDMeter1");
  meter2_ = child<LEDMeter>("LEDMeter2");
  timer_ = child<LEDMeter>("LEDtimer");
  cmbDim_ = child<QComboBox>("CmbDim");
  cmbTrack_ = child<QComboBox>("CmbTrack");
  image2_ = pic("Image2");
  picManual_ = child<QWidget>("PicManual");
  framBall_ = pic("FramBall");
  for (size_t i = 0; i < layout::kKnobs.size(); ++i) {
    knobWidgets_[i] = child<Knob>(layout::kKnobs[i].knob);
    knobLabels_[i] = child<QLabel>(layout::kKnobs[i].label);
  }
}

void FrmHeadSound::setUpBallLayer() {
  // The room's artwork covers its whole rectangle: nothing under it is
  // painted when the ball moves over it.
  image2_->setAttribute(Qt::WA_OpaquePaintEvent);
  // PicManual only marks the room for the manual track and draws nothing;
  // shown, it would take a paint event at every ball move.
  picManual_->hide();
  // Hidden before the window first shows, the ball's widget is never
  // created on the display: moving it then marks nothing of the window.
  framBall_->hide();
  frameLayer_ = new BallLayer(this);
  frameLayer_->setObjectName(QStringLiteral("FrameLayer"));
  // The room's full height: the ball can go nowhere the layer does not cover.
  frameLayer_->setGeometry(0, 0, width(), kLine0Twips / kTwipsPerPixel);
  frameLayer_->setBall(framBall_->svg(), framBall_->size(), {});
  frameLayer_->setBallPos(framBall_->pos());
  // Over the room the room's picture draws the ball in its own paint.
  image2_->setOverlay([this](QPainter& p, const QRegion& region) { frameLayer_->drawBall(p, region, image2_->pos()); });
  maskBallLayer();
  framePieces_ = {{image2_, [this](QPainter& p, const QRegion& r) { image2_->paintArea(p, r); }},
                  {meter1_, [this](QPainter& p, const QRegion& r) { meter1_->paintArea(p, r.boundingRect()); }},
                  {meter2_, [this](QPainter& p, const QRegion& r) { meter2_->paintArea(p, r.boundingRect()); }}};
}

}  // namespace orbi
