// Window shapes cut from bitmaps: the colour of the top-left pixel is the
// transparent colour, every other pixel belongs to the shape.
#pragma once

#include <QImage>
#include <QRegion>
#include <QString>

namespace orbi {

// The shape of a bitmap as a union of runs, row by row; rows with the same
// runs as the row above share its band (one rectangle per run).
// transColor <= 0 (as a 32-bit RGB value): the top-left pixel's colour is
// taken and written back. Only the RGB part of a pixel is compared.
QRegion RegionFromBitmap(const QImage& bitmap, qint32& transColor);

// The key colour the skin bitmaps are flattened onto.
inline constexpr QRgb kSkinKeyColor = 0xFFFF00FF;

// An SVG rendered to a bitmap for RegionFromBitmap: pixels at least half
// covered keep their (opaque) colour, the rest take the key colour.
QImage shapeBitmap(const QString& svg, const QSize& size);

}  // namespace orbi
