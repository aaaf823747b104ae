#include "orbisonic/window/whole_rows.h"

#include <QEvent>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <algorithm>

namespace orbi {
namespace {

// Rows of the height the view's size asks for (0: the style's own).
class RowHeight final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    if (height_ > 0) s.setHeight(height_);
    return s;
  }
  // The height the style gives a row of text in the list's font.
  static int natural(QTreeWidget& list) {
    list.ensurePolished();
    QStyleOptionViewItem o;
    o.initFrom(&list);
    o.font = list.font();
    o.fontMetrics = QFontMetrics(o.font);
    o.features = QStyleOptionViewItem::HasDisplay;
    o.text = QStringLiteral("Xg");
    return list.style()->sizeFromContents(QStyle::CT_ItemViewItem, &o, QSize(), &list).height();
  }
  int height_ = 0;
};

class Fitter final : public QObject {
 public:
  Fitter(QTreeWidget* list, RowHeight* rows) : QObject(list), list_(list), rows_(rows) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Resize) fit();
    return false;
  }
  void fit() {
    const int view = list_->viewport()->height();
    const int natural = std::max(1, RowHeight::natural(*list_));
    const int n = std::max(1, view / natural);
    const int h = std::max(natural, view / n);
    if (h == rows_->height_) return;
    rows_->height_ = h;
    list_->doItemsLayout();
  }

 private:
  QTreeWidget* list_;
  RowHeight* rows_;
};

}  // namespace

void keepWholeRows(QTreeWidget* list) {
  auto* rows = new RowHeight(list);
  list->setItemDelegate(rows);
  list->setUniformRowHeights(true);
  // A scroll moves by whole rows, so the top row is never cut either.
  list->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  auto* fitter = new Fitter(list, rows);
  list->viewport()->installEventFilter(fitter);
  fitter->fit();
}

}  // namespace orbi
