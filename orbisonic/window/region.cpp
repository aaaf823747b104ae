#include "orbisonic/window/region.h"

#include <QVector>

#include "orbisonic/window/skin_picture.h"

namespace orbi {

QRegion RegionFromBitmap(const QImage& bitmap, qint32& transColor) {
  if (bitmap.isNull()) return {};
  const QImage img = bitmap.convertToFormat(QImage::Format_RGB32);
  if (transColor <= 0) transColor = static_cast<qint32>(img.pixel(0, 0) & 0x00FFFFFF);
  const QRgb key = static_cast<QRgb>(transColor) & 0x00FFFFFF;
  // Runs of one row; a row with the same runs as the row above only makes
  // that band one pixel taller. The skin's rows mostly repeat, and every
  // repaint intersects with this region: one band per row would make it
  // hundreds of rectangles.
  QVector<QRect> runs;
  qsizetype bandStart = 0;
  QVector<QRect> row;
  const int w = img.width();
  for (int y = 0; y < img.height(); ++y) {
    const auto* px = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    row.clear();
    int x = 0;
    while (x < w) {
      while (x < w && (px[x] & 0x00FFFFFF) == key) ++x;
      if (x >= w) break;
      const int start = x;
      while (x < w && (px[x] & 0x00FFFFFF) != key) ++x;
      row.push_back(QRect(start, y, x - start, 1));
    }
    const qsizetype bandSize = runs.size() - bandStart;
    bool same = !row.isEmpty() && bandSize == row.size() && runs[bandStart].bottom() == y - 1;
    for (qsizetype i = 0; same && i < row.size(); ++i)
      same = runs[bandStart + i].left() == row[i].left() && runs[bandStart + i].right() == row[i].right();
    if (same) {
      for (qsizetype i = bandStart; i < runs.size(); ++i) runs[i].setBottom(y);
    } else if (!row.isEmpty()) {
      bandStart = runs.size();
      runs.append(row);
    }
  }
  // Bands arrive top to bottom and runs left to right without overlap, which
  // is the banded order setRects needs; a union per run would be quadratic.
  QRegion region;
  if (!runs.isEmpty()) region.setRects(runs.constData(), static_cast<int>(runs.size()));
  return region;
}

QImage shapeBitmap(const QString& svg, const QSize& size) {
  QImage art = renderSvg(svg, size).convertToFormat(QImage::Format_ARGB32);
  QImage out(size, QImage::Format_RGB32);
  for (int y = 0; y < size.height(); ++y) {
    const auto* src = reinterpret_cast<const QRgb*>(art.constScanLine(y));
    auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < size.width(); ++x)
      dst[x] = qAlpha(src[x]) >= 128 ? (src[x] | 0xFF000000) : kSkinKeyColor;
  }
  return out;
}

}  // namespace orbi
