// The picture area of the strip: a backing image that the window draws into
// between refreshes and that is painted in one piece, so nothing flickers.
#pragma once

#include <QImage>
#include <QWidget>

namespace orbi::scope {

class ScopePicture final : public QWidget {
 public:
  ScopePicture(QSize sizePixels, QWidget* parent);
  QImage& image() { return image_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage image_;
};

}  // namespace orbi::scope
