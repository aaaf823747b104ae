#include "scopewin/scopepicture.h"

#include <QPainter>

namespace orbi::scope {

ScopePicture::ScopePicture(QSize sizePixels, QWidget* parent)
    : QWidget(parent), image_(sizePixels, QImage::Format_RGB32) {
  image_.fill(Qt::black);
  setFixedSize(sizePixels);
  // The image covers every pixel: no background erase between paints.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
}

void ScopePicture::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, image_);
}

}  // namespace orbi::scope
