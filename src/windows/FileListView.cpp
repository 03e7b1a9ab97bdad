// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileListView.h"

#include <QAbstractListModel>
#include <QFontMetrics>
#include <QSize>
#include <algorithm>

#include "launcher/FileListBox.h"

namespace fnrx {

// The list's names as rows: each name becomes text only when the view asks for it (the rows
// in sight). The row count is the one of the last reading the view was told of, so that a
// reading under way never shows rows the model has not announced.
class FileListModel : public QAbstractListModel {
 public:
  FileListModel(FileListBox& list, QObject* parent) : QAbstractListModel(parent), list_(list) {}

  void Reset(int row_height) {
    beginResetModel();
    rows_ = list_.Created() ? list_.Count() : 0;
    row_size_ = QSize(0, row_height);
    endResetModel();
  }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : rows_;
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= rows_ || !list_.Created()) return QVariant();
    switch (role) {
      case Qt::DisplayRole: {
        const std::vector<std::string>& names = list_.Items();
        const auto row = static_cast<std::size_t>(index.row());
        return row < names.size() ? QString::fromStdString(names[row]) : QString();
      }
      case Qt::SizeHintRole:
        return row_size_;
      default:
        return QVariant();
    }
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
  }

 private:
  FileListBox& list_;
  int rows_ = 0;
  QSize row_size_;
};

FileListView::FileListView(FileListBox& list, int row_height, QWidget* parent)
    : QListView(parent), model_(new FileListModel(list, this)), row_height_(row_height) {
  setModel(model_);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // Every row is as high as the first: the view lays out a hundred thousand rows without
  // asking each one for its size.
  setUniformItemSizes(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  connect(this, &QAbstractItemView::clicked, this,
          [this](const QModelIndex& index) { Q_EMIT rowClicked(index.row()); });
}

void FileListView::NamesChanged() {
  // A font taller than the designed line gets room for its line.
  const int height = std::max(row_height_, QFontMetrics(font()).height());
  model_->Reset(height);
}

int FileListView::count() const {
  return model_->rowCount();
}

int FileListView::currentRow() const {
  const QModelIndex index = currentIndex();
  return index.isValid() ? index.row() : -1;
}

void FileListView::setCurrentRow(int row) {
  const QModelIndex index = row >= 0 && row < count() ? model_->index(row, 0) : QModelIndex();
  if (!index.isValid()) {
    selectionModel()->clear();
    return;
  }
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

QString FileListView::text(int row) const {
  return model_->data(model_->index(row, 0), Qt::DisplayRole).toString();
}

QRect FileListView::rowRect(int row) const {
  return visualRect(model_->index(row, 0));
}

int FileListView::rowAt(const QPoint& pos) const {
  const QModelIndex index = indexAt(pos);
  return index.isValid() ? index.row() : -1;
}

void FileListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QListView::currentChanged(current, previous);
  Q_EMIT currentRowChanged(current.isValid() ? current.row() : -1);
}

}  // namespace fnrx
