// The play list Listparts and its table of item settings (PartSettings):
// one line per item with its name and "Time", and one row of ten slots per
// item that moves with it. Items and rows are counted from 1, as the
// transport counts them. While the list is empty the table holds one empty
// row. The playing item is shown in green, the others in white.
//
// This class keeps the list and the table in step and says when they
// change; what the items mean to the sources and the transport is
// Transport's. GUI thread only.
#pragma once

#include <QColor>
#include <QObject>
#include <array>
#include <string>
#include <vector>

#include "common/playlist/part_settings.h"

class QTreeWidget;

namespace orbi {

class PlayList : public QObject {
  Q_OBJECT

 public:
  static const QColor kPlaying;
  static const QColor kIdle;

  explicit PlayList(QTreeWidget& list, QObject* parent = nullptr);

  int count() const;
  // Item i's WAV path (slot 10 of its row); empty when out of range.
  std::string path(int i) const;
  std::string name(int i) const;
  std::string timeText(int i) const;

  // PartSettings. row(i) for i outside 1..rowCount() is an empty row.
  int rowCount() const { return static_cast<int>(rows_.size()); }
  const PartRow& row(int i) const;
  // Back to one empty row (the list itself is left alone).
  void resetSettings();

  enum class Added { Yes, WrongFormat, Unreadable };
  // One audio file: its row, then the item if a decoder reads it (its
  // "Time" from the decoder's frames and rate). Otherwise the "Wrong File
  // Format" box with what the decoder said, and list and table are as
  // before. A path that is not a readable file is skipped silently.
  Added addWaveFile(const std::string& path);
  // An item with the given texts and row (import, CD listing).
  void addItem(const std::string& text, const std::string& time, PartRow row);
  // Removes all items and resets the table.
  void clear();
  // Removes every selected item with its row.
  void removeSelected();
  // Drops the rows after the last item (an import that stopped early).
  void trimRowsToItems();

  // Writes the nine control values into the row of every selected item.
  void storeSettings(const std::array<int, PartRow::Count>& values);

  // 1-based index of the first selected item, 0 when none.
  int firstSelected() const;
  // Makes i the only selected item (and the current one).
  void select(int i);
  // Adds i to the selection.
  void addToSelection(int i);
  void selectAll();
  // An empty list that gained items selects item 1 (the list control the
  // transport's rules were made for does this by itself).
  void selectFirstIfNone();

  void setPlaying(int i, bool playing);
  // Shows the items in white in order, up to the second selected item
  // (which keeps its colour, as do those after it).
  void whitenUpToSecondSelected();
  // The first item not shown in white, 0 when there is none.
  int firstNotIdle() const;
  void scrollTo(int i);

  QTreeWidget& widget() { return list_; }

  // The item text for a file name: the name less its extension (the last
  // four characters for names whose extension has three letters or fewer).
  static QString itemName(const QString& fileName);

 signals:
  // After items were added (their texts set), after items were removed
  // (clear included), and when item i became the playing one.
  void itemsAdded();
  void itemsRemoved();
  void currentChanged(int item);

 private:
  QTreeWidget& list_;
  std::vector<PartRow> rows_{PartRow{}};
};

}  // namespace orbi
