#include "orbisonic/playlist/play_list.h"

#include <QTreeWidget>

#include "common/media/wavread.h"
#include "common/report.h"

namespace orbi {

const QColor PlayList::kPlaying = QColor(0x40, 0xFF, 0x40);
const QColor PlayList::kIdle = Qt::white;

PlayList::PlayList(QTreeWidget& list, QObject* parent) : QObject(parent), list_(list) {}

int PlayList::count() const { return list_.topLevelItemCount(); }

std::string PlayList::path(int i) const {
  if (i < 1 || i > count()) return {};
  return list_.topLevelItem(i - 1)->data(0, Qt::UserRole).toString().toStdString();
}

std::string PlayList::name(int i) const {
  if (i < 1 || i > count()) return {};
  return list_.topLevelItem(i - 1)->text(0).toStdString();
}

int PlayList::addWaveFiles(const std::vector<std::string>& paths) {
  const bool wasEmpty = count() == 0;
  int added = 0;
  for (const std::string& p : paths) {
    const WavInfo info = wavread(p);
    if (info.BitsPerSample != 16 || info.SampleRate < 22050) {
      report("Wrong File Format",
             "The file format does not match system requirements Audio sample Size must be 16bit and 22050Hz or "
             "higher ",
             BoxIcon::Exclamation);
      continue;
    }
    // The name as the file system has it, less its four-letter extension.
    const QString file = QString::fromStdString(p).section(QLatin1Char('/'), -1);
    auto* item = new QTreeWidgetItem(&list_);
    item->setText(0, file.left(std::max<qsizetype>(0, file.size() - 4)));
    item->setText(1, QString::fromStdString(durationText(double(info.FrameCount) / info.SampleRate)));
    item->setData(0, Qt::UserRole, QString::fromStdString(p));
    item->setToolTip(0, QString::fromStdString(p));
    for (int c = 0; c < 2; ++c) item->setForeground(c, kIdle);
    ++added;
  }
  // An empty list that gains items selects item 1, as a list control of the
  // desktop this program was first made for does by itself.
  if (wasEmpty && count() > 0) select(1);
  if (count() > 0) list_.scrollToItem(list_.topLevelItem(0));
  return added;
}

void PlayList::clear() { list_.clear(); }

int PlayList::firstSelected() const {
  for (int i = 0; i < count(); ++i)
    if (list_.topLevelItem(i)->isSelected()) return i + 1;
  return 0;
}

void PlayList::select(int i) {
  if (i < 1 || i > count()) return;
  list_.clearSelection();
  list_.topLevelItem(i - 1)->setSelected(true);
  list_.setCurrentItem(list_.topLevelItem(i - 1));
}

void PlayList::setPlaying(int i, bool playing) {
  if (i < 1 || i > count()) return;
  for (int c = 0; c < 2; ++c) list_.topLevelItem(i - 1)->setForeground(c, playing ? kPlaying : kIdle);
}

void PlayList::whitenUpToSecondSelected() {
  int selected = 0;
  for (int i = 1; i <= count(); ++i) {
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
