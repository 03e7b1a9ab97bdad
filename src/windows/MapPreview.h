// SPDX-License-Identifier: GPL-3.0-or-later
// The map preview: a window beside the main one that shows the selected map from above with
// its facts, and the facts cache behind it and the map list's tooltips. Maps are read only when
// asked for, on a worker thread, and kept by the file's identity (device, inode, size and
// modification time), so that a changed file is read again and an unchanged one never.
#pragma once

#include <QHash>
#include <QLineF>
#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QVector>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "maps/MapFacts.h"
#include "maps/MapPicture.h"
#include "maps/MapReader.h"

class QLabel;
class QPainter;
class QPlainTextEdit;

namespace fnrx {

struct MapFileStamp {
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  std::uint64_t size = 0;
  long long mtime_ns = 0;
  bool operator==(const MapFileStamp& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime_ns == o.mtime_ns;
  }
};

struct MapPreviewEntry {
  MapFileStamp identity;
  MapFacts facts;
  std::string text;  // the facts for a person
  std::string line;  // the facts in one line (UTF-8)
  // The picture's geometry in map units, made on the worker thread; painting only scales it.
  MapShape shape;
  QVector<QLineF> one_sided;  // the walls as lines in map units, ready to draw in one call
  QVector<QLineF> two_sided;
  std::size_t bytes = 0;  // what the entry holds, roughly
};

// The facts and pictures of maps, read on a worker thread, kept by the file's identity and
// bounded by count and by bytes (the oldest entries go first).
class MapFactsCache : public QObject {
  Q_OBJECT

 public:
  explicit MapFactsCache(QObject* parent = nullptr);
  // Waits for the reads under way.
  ~MapFactsCache() override;

  // The entry for the map at path when it has been read and the file is still the one read;
  // otherwise nullptr, and a read starts on a worker thread unless one for path runs already
  // (Ready tells when it is done). A file that is gone gives nullptr and no read.
  std::shared_ptr<const MapPreviewEntry> Get(const std::string& path);

  // How many maps were read (for tests: nothing is read until asked for).
  int Reads() const { return reads_; }
  // The bytes the kept entries hold, and the most they may hold.
  std::size_t Bytes() const { return bytes_; }
  void SetMostBytes(std::size_t bytes) { most_bytes_ = bytes; }
  std::size_t MostBytes() const { return most_bytes_; }

  // Makes the entry of a map read from path (what the worker does; also for benchmarks).
  static std::shared_ptr<const MapPreviewEntry> MakeEntry(const std::string& path,
                                                          const MapFileStamp& identity);

 Q_SIGNALS:
  void Ready(const QString& path);

 private:
  void Keep(const QByteArray& key, std::shared_ptr<const MapPreviewEntry> entry);

  QThreadPool pool_;
  QHash<QByteArray, std::shared_ptr<const MapPreviewEntry>> entries_;
  QList<QByteArray> order_;  // the keys of entries_, oldest first
  QHash<QByteArray, MapFileStamp> running_;
  std::size_t bytes_ = 0;
  std::size_t most_bytes_;
  int reads_ = 0;
};

// Draws a map from above on black: walls one-sided white and two-sided red, each kind of thing
// in a shape and a colour of its own (see the legend), fitted to where the player plays. The
// wheel zooms under the pointer, dragging pans, Home (or F) fits again.
class MapPictureView : public QWidget {
 public:
  explicit MapPictureView(QWidget* parent = nullptr);
  void SetEntry(std::shared_ptr<const MapPreviewEntry> entry);
  // Back to the fit of the play area.
  void Fit();
  // The zoom against the fit (1: fitted) and the map point at the picture's centre.
  double Zoom() const { return zoom_; }
  // Draws the picture into painter over rect (what paintEvent does; also for benchmarks).
  void Paint(QPainter& painter, const QRect& rect) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  PictureFit CurrentFit(const QRect& rect) const;
  void ZoomAt(const QPointF& at, double factor);

  std::shared_ptr<const MapPreviewEntry> entry_;
  double zoom_ = 1;
  // The pan: the map point shown at the picture's centre, and whether it was set (else the
  // play area's centre).
  QPointF centre_;
  bool panned_ = false;
  QPoint drag_from_;
  bool dragging_ = false;
};

// What the picture's shapes and colours mean.
class MapLegendView : public QWidget {
 public:
  explicit MapLegendView(QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The preview window: non-modal, resizable, opened beside the main window inside the screen's
// free area; it remembers where the player put it in a file of its own beside the settings
// file (place_file; "" keeps nothing). Escape and Ctrl+W close it.
class TMapPreview : public QWidget {
  Q_OBJECT

 public:
  TMapPreview(MapFactsCache& cache, const std::string& place_file, QWidget* parent = nullptr);
  ~TMapPreview() override;

  // Shows the map at path ("" for none) as soon as its facts are read.
  void ShowMap(const std::string& path);
  const std::string& MapPath() const { return path_; }
  // Shows the window: where the player left it when that is on the screen, else beside the
  // main window (beside) inside the free area of its screen.
  void Open(const QRect& beside);

 protected:
  void hideEvent(QHideEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Refresh();
  void SavePlace();

  MapFactsCache& cache_;
  std::string place_file_;
  std::string path_;
  QRect remembered_;  // the frame's place read back; invalid: none
  bool placed_ = false;
  MapPictureView* picture_ = nullptr;
  QPlainTextEdit* facts_ = nullptr;
};

// The place a window was remembered at (x y width height; invalid when it cannot be read),
// and that place brought inside free (its size bounded, then moved in).
QRect ReadWindowPlace(const std::string& path);
QRect BoundedPlace(const QRect& place, const QRect& free);

}  // namespace fnrx
