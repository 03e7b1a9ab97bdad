// SPDX-License-Identifier: GPL-3.0-or-later
// The file list box on screen: a list view that shows the names a FileListBox holds, read
// from them when a row is drawn. A folder of a hundred thousand maps makes no item and no
// copy of a name for each entry; the view is told only that the names were read anew.
#pragma once

#include <QListView>
#include <QString>

namespace fnrx {

class FileListBox;
class FileListModel;

class FileListView : public QListView {
  Q_OBJECT

 public:
  // Shows list's names; every row is row_height pixels high (or a line of the view's font,
  // when that is taller).
  FileListView(FileListBox& list, int row_height, QWidget* parent = nullptr);

  // Takes the names the list holds now: call after each reading of its folder.
  void NamesChanged();

  int count() const;
  // The current row, -1 for none.
  int currentRow() const;
  // Makes row current and selects it alone; -1 clears both.
  void setCurrentRow(int row);
  // The name shown in row ("" outside the list).
  QString text(int row) const;
  // Where row is drawn, in the viewport's coordinates.
  QRect rowRect(int row) const;
  // The row at pos in the viewport's coordinates, -1 for none.
  int rowAt(const QPoint& pos) const;

 Q_SIGNALS:
  // The current row changed (by the user or the program); -1 for none.
  void currentRowChanged(int row);
  // A row was clicked.
  void rowClicked(int row);

 protected:
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

 private:
  FileListModel* model_;
  int row_height_;
};

}  // namespace fnrx
