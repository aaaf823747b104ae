#include "orbisonic/window/picture_press.h"

#include <QPointer>

#include "orbisonic/window/skin_picture.h"

namespace orbi {
namespace {

SkinPicture* pictureAt(QWidget* window, const QPoint& p) { return qobject_cast<SkinPicture*>(window->childAt(p)); }

}  // namespace

bool pressPicture(SkinPicture& picture) {
  if (!picture.isVisible()) return false;
  QWidget* window = picture.window();
  const QPoint centre = picture.mapTo(window, picture.rect().center());
  const bool hadFocus = picture.hasFocus();
  emit picture.moved();
  QPointer<SkinPicture> target = pictureAt(window, centre);
  if (!target) return false;
  emit target->pressed(Qt::LeftButton);
  // A picture that hid itself on the press loses the implicit grab: the
  // release goes to the grabber or to what lies there now.
  QPointer<QWidget> grabber = QWidget::mouseGrabber();
  QPointer<SkinPicture> releaseTo;
  if (grabber) releaseTo = qobject_cast<SkinPicture*>(grabber.data());
  else if (target && target->isVisible()) releaseTo = target.data();
  else releaseTo = pictureAt(window, centre);
  if (releaseTo) {
    emit releaseTo->released(Qt::LeftButton);
    if (releaseTo && releaseTo == target && target->isVisible()) emit target->clicked();
  }
  if (grabber && QWidget::mouseGrabber() == grabber) grabber->releaseMouse();
  // The keyboard stays on the button: on its twin when the press swapped them.
  if (hadFocus && window->isVisible()) {
    SkinPicture* now = pictureAt(window, centre);
    if (now && now != &picture && now->focusPolicy() & Qt::TabFocus) now->setFocus(Qt::OtherFocusReason);
  }
  return true;
}

bool pictureOnTop(const SkinPicture& picture) {
  if (!picture.isVisible()) return false;
  QWidget* window = picture.window();
  return window->childAt(picture.mapTo(window, picture.rect().center())) == &picture;
}

}  // namespace orbi
