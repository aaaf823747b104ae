/*
 * Keeps a QTreeWidget's top-level items and a vector of PartRow settings in step, both counted
 * from 1, so item i owns rows_[i-1]. Adding puts a row in place first and then the item. Removing
 * takes the item and the row at the same index together, and the vector is never left empty. Each
 * add emits itemsAdded, and each removal that changes the count emits itemsRemoved. Marking an
 * item as playing colours it kPlaying and emits currentChanged.
 */
#include "orbisonic/playlist/play_list.h"

#include <QFileInfo>
#include <QTreeWidget>
#include <algorithm>

#include "common/media/source_plan.h"
#include "common/report.h"

namespace orbi {

const QColor PlayList::kPlaying = QColor(0x40, 0xFF, 0x40);
const QColor PlayList::kIdle = Qt::white;

QString PlayList::itemName(const QString& fileName) {
  // A three-letter extension and its dot, as the list always showed it;
  // a longer one (.flac, .opus, .aiff) whole.
  const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
  // With "song.wav" the dot is at 4 and 8 - 4 = 4, so cut stays 4 and "song" remains. With
  // "a.flac", 6 - 1 = 5 > 4, so five characters go and "a" remains. A name with no dot still loses
  // four characters, and one shorter than four becomes empty.
  const qsizetype cut = dot >= 0 && fileName.size() - dot > 4 ? fileName.size() - dot : 4;
  return fileName.left(std::max<qsizetype>(0, fileName.size() - cut));
}

PlayList::PlayList(QTreeWidget& list, QObject* parent) : QObject(parent), list_(list) {}

int PlayList::count() const { return list_.topLevelItemCount(); }

std::string PlayList::path(int i) const {
  if (i < 1 || i > count()) return {};
  return row(i).SourceText;
}

std::string PlayList::name(int i) const {
  if (i < 1 || i > count()) return {};
  return list_.topLevelItem(i - 1)->text(0).toStdString();
}

std::string PlayList::timeText(int i) const {
  if (i < 1 || i > count()) return {};
  return list_.topLevelItem(i - 1)->text(1).toStdString();
}

const PartRow& PlayList::row(int i) const {
  // A static object, so that an index out of range can still be answered by reference.
  static const PartRow empty;
  if (i < 1 || i > rowCount()) return empty;
  return rows_[static_cast<size_t>(i - 1)];
}

void PlayList::resetSettings() { rows_.assign(1, PartRow{}); }

PlayList::Added PlayList::addWaveFile(const std::string& p) {
  const QString qpath = QString::fromStdString(p);
  const QFileInfo fi(qpath);
  if (!fi.isFile() || !fi.isReadable()) return Added::Unreadable;
  // n counts items, so resizing to n + 1 drops the placeholder row of an empty list and any rows
  // beyond the items, before the new row takes the last slot.
  const auto n = static_cast<size_t>(count());
  rows_.resize(n + 1);
  rows_[n] = PartRow::newItem(p);
  const SourcePlan plan = PlanSource(p);
  // Undoes the new row: back to n rows, or to one empty row when the list was empty.
  const auto shrink = [&] {
    rows_.resize(std::max<size_t>(1, n));
    if (n == 0) rows_[0] = PartRow{};
  };
  if (!plan.accepted) {
    report("Wrong File Format",
           "The file format does not match system requirements Audio sample Size must be 16bit and 22050Hz or "
           "higher \n" +
               p + "\n" +
               decoderLine(plan),
           BoxIcon::Exclamation);
    shrink();
    return Added::WrongFormat;
  }
  auto* item = new QTreeWidgetItem(&list_);
  item->setText(0, itemName(fi.fileName()));
  item->setText(1, QString::fromStdString(durationText(plan.seconds())));
  item->setToolTip(0, qpath);
  for (int c = 0; c < 2; ++c) item->setForeground(c, kIdle);
  emit itemsAdded();
  return Added::Yes;
}

void PlayList::addItem(const std::string& text, const std::string& time, PartRow row) {
  const auto n = static_cast<size_t>(count());
  rows_.resize(n + 1);
  rows_[n] = std::move(row);
  auto* item = new QTreeWidgetItem(&list_);
  item->setText(0, QString::fromStdString(text));
  item->setText(1, QString::fromStdString(time));
  item->setToolTip(0, QString::fromStdString(rows_[n].SourceText));
  for (int c = 0; c < 2; ++c) item->setForeground(c, kIdle);
  emit itemsAdded();
}

void PlayList::clear() {
  const bool had = count() > 0;
  list_.clear();
  resetSettings();
  if (had) emit itemsRemoved();
}

void PlayList::removeSelected() {
  const int before = count();
  // Going from the end keeps the indices still to visit valid as items are taken. Erasing the row
  // at the same index keeps item and row aligned.
  for (int i = count(); i >= 1; --i) {
    if (!list_.topLevelItem(i - 1)->isSelected()) continue;
    delete list_.takeTopLevelItem(i - 1);
    rows_.erase(rows_.begin() + (i - 1));
  }
  // Removing every item would otherwise leave the vector with no rows at all.
  if (count() == 0) resetSettings();
  if (count() != before) emit itemsRemoved();
}

void PlayList::trimRowsToItems() {
  rows_.resize(static_cast<size_t>(std::max(1, count())));
  if (count() == 0) rows_[0] = PartRow{};
}

void PlayList::storeSettings(const std::array<int, PartRow::Count>& values) {
  // Stops at the shorter of the items and the rows; with an empty list rowCount is 1 while count
  // is 0.
  for (int i = 1; i <= count() && i <= rowCount(); ++i) {
    if (!list_.topLevelItem(i - 1)->isSelected()) continue;
    for (size_t s = 0; s < values.size(); ++s) rows_[static_cast<size_t>(i - 1)].slotValues[s] = values[s];
  }
}

int PlayList::firstSelected() const {
  for (int i = 0; i < count(); ++i)
    if (list_.topLevelItem(i)->isSelected()) return i + 1;
  return 0;
}

void PlayList::select(int i) {
  if (i < 1 || i > count()) return;
  list_.clearSelection();
  addToSelection(i);
}

void PlayList::addToSelection(int i) {
  if (i < 1 || i > count()) return;
  QTreeWidgetItem* item = list_.topLevelItem(i - 1);
  // The Select flag adds the item to the selection instead of replacing it, and also makes it
  // current.
  list_.setCurrentItem(item, 0, QItemSelectionModel::Select);
  item->setSelected(true);
}

void PlayList::selectAll() { list_.selectAll(); }

void PlayList::selectFirstIfNone() {
  if (count() > 0 && firstSelected() == 0) select(1);
}

void PlayList::setPlaying(int i, bool playing) {
  if (i < 1 || i > count()) return;
  for (int c = 0; c < 2; ++c) list_.topLevelItem(i - 1)->setForeground(c, playing ? kPlaying : kIdle);
  if (playing) emit currentChanged(i);
}

void PlayList::whitenUpToSecondSelected() {
  int selected = 0;
  for (int i = 1; i <= count(); ++i) {
    // With items 1 to 5 and items 2 and 4 selected, items 1, 2 and 3 turn white and the loop stops
    // at 4.
    if (list_.topLevelItem(i - 1)->isSelected() && ++selected == 2) break;
    setPlaying(i, false);
  }
}

int PlayList::firstNotIdle() const {
  for (int i = 0; i < count(); ++i)
    if (list_.topLevelItem(i)->foreground(0).color() != kIdle) return i + 1;
  return 0;
}

void PlayList::scrollTo(int i) {
  if (i >= 1 && i <= count()) list_.scrollToItem(list_.topLevelItem(i - 1));
}

}  // namespace orbi
