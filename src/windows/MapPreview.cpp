// SPDX-License-Identifier: GPL-3.0-or-later
#include "MapPreview.h"

#include <QFile>
#include <QGuiApplication>
#include <QHideEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <functional>

#include "launcher/SettingsLocation.h"
#include "maps/MapFactsText.h"
#include "os/FileInfo.h"

namespace fnrx {

namespace {

// The cache holds at most this many maps and about this many bytes; past either, the oldest
// entries go. A map at the newer engines' limits takes about 2 MiB here.
constexpr int kMostCachedMaps = 256;
constexpr std::size_t kMostCachedBytes = std::size_t{48} << 20;
constexpr int kDefaultWidth = 520;
constexpr int kDefaultHeight = 640;
constexpr int kLeastSide = 100;
// The zoom against the fit: from a tenth (the helpers far away come into view) to a close look.
constexpr double kLeastZoom = 0.02;
constexpr double kMostZoom = 400;

bool IdentityOf(const std::string& path, MapFileStamp* id) {
  const PathStatus status = StatusOf(path);
  if (!status.IsRegularFile()) return false;
  id->dev = status.device;
  id->ino = status.inode;
  id->size = status.size;
  id->mtime_ns = status.mtime_ns;
  return true;
}

QByteArray Key(const std::string& path) {
  return QByteArray(path.data(), static_cast<qsizetype>(path.size()));
}

QColor KeyColor(KeyColour colour) {
  switch (colour) {
    case KeyColour::kBlue:
      return QColor(80, 140, 255);
    case KeyColour::kRed:
      return QColor(255, 60, 60);
    case KeyColour::kYellow:
      return QColor(255, 230, 40);
    case KeyColour::kOther:
      break;
  }
  return QColor(200, 200, 200);
}

QChar KeyLetter(KeyColour colour) {
  switch (colour) {
    case KeyColour::kBlue:
      return QLatin1Char('B');
    case KeyColour::kRed:
      return QLatin1Char('R');
    case KeyColour::kYellow:
      return QLatin1Char('Y');
    case KeyColour::kOther:
      break;
  }
  return QLatin1Char('?');
}

// Each kind its own colour and shape: single-player start a green filled arrow, co-op starts
// a cyan hollow arrow, Dukematch starts a magenta diamond with a line to where they face,
// monsters orange dots, keys squares with their colour's letter.
const QColor kSingleColour(60, 255, 60);
const QColor kCoopColour(60, 220, 255);
const QColor kDukematchColour(255, 80, 255);
const QColor kMonsterColour(255, 150, 30);
const QColor kTwoSidedColour(220, 40, 40);

void DrawStart(QPainter& p, const QPointF& at, double dx, double dy, StartKind kind) {
  const double len = 10.0, half = 4.5;
  if (kind == StartKind::kDukematch) {
    const double r = 4.5;
    QPainterPath diamond;
    diamond.moveTo(at + QPointF(0, -r));
    diamond.lineTo(at + QPointF(r, 0));
    diamond.lineTo(at + QPointF(0, r));
    diamond.lineTo(at + QPointF(-r, 0));
    diamond.closeSubpath();
    p.setPen(QPen(kDukematchColour, 1.5));
    p.setBrush(kDukematchColour);
    p.drawPath(diamond);
    p.drawLine(at, at + QPointF(dx * 9, dy * 9));
    return;
  }
  const QPointF tip(at.x() + dx * len / 2, at.y() + dy * len / 2);
  const QPointF back(at.x() - dx * len / 2, at.y() - dy * len / 2);
  const QPointF side(-dy * half, dx * half);
  QPainterPath head;
  head.moveTo(tip);
  head.lineTo(back + side);
  head.lineTo(back - side);
  head.closeSubpath();
  if (kind == StartKind::kSinglePlayer) {
    p.setPen(Qt::NoPen);
    p.setBrush(kSingleColour);
  } else {
    p.setPen(QPen(kCoopColour, 1.5));
    p.setBrush(Qt::NoBrush);
  }
  p.drawPath(head);
}

void DrawKey(QPainter& p, const QPointF& at, KeyColour colour) {
  const QRectF box(at.x() - 5, at.y() - 5, 10, 10);
  p.setPen(QPen(Qt::white, 1));
  p.setBrush(KeyColor(colour));
  p.drawRect(box);
  p.setPen(Qt::black);
  p.drawText(box, Qt::AlignCenter, QString(KeyLetter(colour)));
}

// The markers as small pictures, made once: each start facing east (turned when drawn).
struct MarkerPictures {
  QPixmap monster;
  QPixmap keys[4];
  QPixmap starts[3];
};

QPixmap MarkerPicture(int side, const std::function<void(QPainter&, const QPointF&)>& paint) {
  QPixmap pic(side, side);
  pic.fill(Qt::transparent);
  QPainter p(&pic);
  p.setRenderHint(QPainter::Antialiasing, true);
  paint(p, QPointF(side / 2.0, side / 2.0));
  return pic;
}

const MarkerPictures& Markers() {
  static const MarkerPictures pictures = [] {
    MarkerPictures m;
    m.monster = MarkerPicture(6, [](QPainter& p, const QPointF& at) {
      p.setPen(Qt::NoPen);
      p.setBrush(kMonsterColour);
      p.drawEllipse(at, 2.2, 2.2);
    });
    for (int c = 0; c < 4; ++c)
      m.keys[c] = MarkerPicture(12, [c](QPainter& p, const QPointF& at) {
        QFont small = p.font();
        small.setPixelSize(8);
        small.setBold(true);
        p.setFont(small);
        DrawKey(p, at, static_cast<KeyColour>(c));
      });
    for (const StartKind kind : {StartKind::kSinglePlayer, StartKind::kDukematch, StartKind::kCoop})
      m.starts[static_cast<int>(kind)] = MarkerPicture(
          22, [kind](QPainter& p, const QPointF& at) { DrawStart(p, at, 1, 0, kind); });
    return m;
  }();
  return pictures;
}

}  // namespace

MapFactsCache::MapFactsCache(QObject* parent) : QObject(parent), most_bytes_(kMostCachedBytes) {
  pool_.setMaxThreadCount(1);
}

MapFactsCache::~MapFactsCache() {
  pool_.waitForDone();
}

std::shared_ptr<const MapPreviewEntry> MapFactsCache::MakeEntry(const std::string& path,
                                                                const MapFileStamp& identity) {
  auto entry = std::make_shared<MapPreviewEntry>();
  entry->identity = identity;
  const MapData map = ReadMapFile(path);
  entry->facts = FactsOf(map);
  entry->text = FactsText(path, entry->facts);
  entry->line = FactsLine(entry->facts);
  entry->shape = ShapeOf(map);
  for (const PictureSegment& s : entry->shape.segments)
    (s.two_sided ? entry->two_sided : entry->one_sided).append(QLineF(s.a.x, s.a.y, s.b.x, s.b.y));
  // The lines are what is drawn; the segments they came from are not needed again.
  entry->shape.segments = std::vector<PictureSegment>();
  entry->bytes =
      sizeof(MapPreviewEntry) + entry->text.capacity() + entry->line.capacity() +
      entry->shape.Bytes() +
      static_cast<std::size_t>(entry->one_sided.capacity() + entry->two_sided.capacity()) *
          sizeof(QLineF);
  return entry;
}

std::shared_ptr<const MapPreviewEntry> MapFactsCache::Get(const std::string& path) {
  MapFileStamp id;
  if (path.empty() || !IdentityOf(path, &id)) return nullptr;
  const QByteArray key = Key(path);
  const auto found = entries_.constFind(key);
  if (found != entries_.constEnd() && found.value()->identity == id) return found.value();
  const auto running = running_.constFind(key);
  if (running != running_.constEnd() && running.value() == id) return nullptr;
  running_.insert(key, id);
  ++reads_;
  pool_.start([this, path, id] {
    std::shared_ptr<const MapPreviewEntry> done = MakeEntry(path, id);
    // Back on the window's thread; this object waits for its reads before it goes.
    QMetaObject::invokeMethod(
        this,
        [this, path, done] {
          const QByteArray key = Key(path);
          if (running_.value(key) == done->identity) running_.remove(key);
          Keep(key, done);
          Q_EMIT Ready(QString::fromStdString(path));
        },
        Qt::QueuedConnection);
  });
  return nullptr;
}

void MapFactsCache::Keep(const QByteArray& key, std::shared_ptr<const MapPreviewEntry> entry) {
  if (const auto old = entries_.constFind(key); old != entries_.constEnd()) {
    bytes_ -= old.value()->bytes;
    entries_.remove(key);
    order_.removeOne(key);
  }
  // The oldest go until the new one fits; one entry alone is always kept.
  while (!order_.isEmpty() &&
         (entries_.size() >= kMostCachedMaps || bytes_ + entry->bytes > most_bytes_)) {
    const QByteArray oldest = order_.takeFirst();
    bytes_ -= entries_.value(oldest)->bytes;
    entries_.remove(oldest);
  }
  bytes_ += entry->bytes;
  entries_.insert(key, std::move(entry));
  order_.append(key);
}

MapPictureView::MapPictureView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("MapPicture"));
  setAccessibleName(QStringLiteral("Map picture"));
  setAccessibleDescription(
      QStringLiteral("The map from above. Wheel: zoom; drag: move; Home or F: fit again."));
  setMinimumSize(64, 64);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::OpenHandCursor);
}

void MapPictureView::SetEntry(std::shared_ptr<const MapPreviewEntry> entry) {
  if (entry != entry_) {
    const bool same_map = entry && entry_ && entry->identity.ino == entry_->identity.ino &&
                          entry->identity.dev == entry_->identity.dev;
    entry_ = std::move(entry);
    if (!same_map) {
      zoom_ = 1;
      panned_ = false;
    }
  }
  update();
}

void MapPictureView::Fit() {
  zoom_ = 1;
  panned_ = false;
  update();
}

PictureFit MapPictureView::CurrentFit(const QRect& rect) const {
  PictureFit fit;
  if (!entry_) return fit;
  const MapArea& area = entry_->shape.play_area;
  fit = FitArea(area, rect.width(), rect.height());
  if (fit.scale <= 0) return fit;
  const QPointF centre =
      panned_ ? centre_ : QPointF((area.min_x + area.max_x) / 2.0, (area.min_y + area.max_y) / 2.0);
  fit.scale *= zoom_;
  fit.origin_x = centre.x();
  fit.origin_y = centre.y();
  fit.offset_x = rect.x() + rect.width() / 2.0;
  fit.offset_y = rect.y() + rect.height() / 2.0;
  return fit;
}

void MapPictureView::Paint(QPainter& p, const QRect& rect) const {
  p.fillRect(rect, Qt::black);
  if (!entry_) return;
  const PictureFit fit = CurrentFit(rect);
  if (fit.scale <= 0) return;
  p.save();
  p.setClipRect(rect);
  // The walls in map units under one transform, each colour in one call; cosmetic pens keep
  // a line one pixel wide whatever the scale.
  p.setTransform(QTransform(fit.scale, 0, 0, fit.scale, fit.offset_x - fit.origin_x * fit.scale,
                            fit.offset_y - fit.origin_y * fit.scale));
  QPen two_sided(kTwoSidedColour, 0);
  two_sided.setCosmetic(true);
  QPen one_sided(Qt::white, 0);
  one_sided.setCosmetic(true);
  // The red lines first, so that the outer walls stay visible where they meet.
  p.setPen(two_sided);
  p.drawLines(entry_->two_sided);
  p.setPen(one_sided);
  p.drawLines(entry_->one_sided);
  p.resetTransform();

  // Every marker from a small picture of its kind, drawn in one call per kind (a start turned
  // to where it faces).
  const MapShape& shape = entry_->shape;
  const MarkerPictures& markers = Markers();
  const auto draw = [&p](const QVector<QPainter::PixmapFragment>& fragments, const QPixmap& pic) {
    if (!fragments.isEmpty())
      p.drawPixmapFragments(fragments.constData(), static_cast<int>(fragments.size()), pic);
  };
  const auto fragment = [&fit](const PicturePoint& m, const QPixmap& pic, double degrees) {
    const PicturePoint at = fit.Place(m);
    return QPainter::PixmapFragment::create(QPointF(at.x, at.y), QRectF(pic.rect()), 1, 1, degrees);
  };
  QVector<QPainter::PixmapFragment> batch;
  batch.reserve(static_cast<qsizetype>(shape.monsters.size()));
  for (const PicturePoint& m : shape.monsters) batch.append(fragment(m, markers.monster, 0));
  draw(batch, markers.monster);
  for (int c = 0; c < 4; ++c) {
    batch.clear();
    for (const PictureKey& k : shape.keys)
      if (static_cast<int>(k.colour) == c) batch.append(fragment(k.at, markers.keys[c], 0));
    draw(batch, markers.keys[c]);
  }
  // The starts last, on top: where the player begins matters most; the single-player start
  // (the first) above all.
  for (const StartKind kind : {StartKind::kDukematch, StartKind::kCoop, StartKind::kSinglePlayer}) {
    const QPixmap& pic = markers.starts[static_cast<int>(kind)];
    batch.clear();
    for (const PictureArrow& a : shape.starts)
      if (a.kind == kind) batch.append(fragment(a.at, pic, std::atan2(a.dy, a.dx) * 180.0 / M_PI));
    draw(batch, pic);
  }
  p.restore();
}

void MapPictureView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  Paint(p, rect());
}

void MapPictureView::ZoomAt(const QPointF& at, double factor) {
  if (!entry_) return;
  const PictureFit before = CurrentFit(rect());
  if (before.scale <= 0) return;
  const double zoom = std::clamp(zoom_ * factor, kLeastZoom, kMostZoom);
  // The map point under the pointer stays under it.
  const QPointF under((at.x() - before.offset_x) / before.scale + before.origin_x,
                      (at.y() - before.offset_y) / before.scale + before.origin_y);
  const double scale = before.scale * zoom / zoom_;
  zoom_ = zoom;
  centre_ = QPointF(under.x() - (at.x() - before.offset_x) / scale,
                    under.y() - (at.y() - before.offset_y) / scale);
  panned_ = true;
  update();
}

void MapPictureView::wheelEvent(QWheelEvent* event) {
  const double steps = event->angleDelta().y() / 120.0;
  if (steps != 0) ZoomAt(event->position(), std::pow(1.25, steps));
  event->accept();
}

void MapPictureView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  dragging_ = true;
  drag_from_ = event->position().toPoint();
  setCursor(Qt::ClosedHandCursor);
}

void MapPictureView::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_ || !entry_) return;
  const PictureFit fit = CurrentFit(rect());
  if (fit.scale <= 0) return;
  const QPoint to = event->position().toPoint();
  centre_ = QPointF(fit.origin_x - (to.x() - drag_from_.x()) / fit.scale,
                    fit.origin_y - (to.y() - drag_from_.y()) / fit.scale);
  panned_ = true;
  drag_from_ = to;
  update();
}

void MapPictureView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    dragging_ = false;
    setCursor(Qt::OpenHandCursor);
  }
}

void MapPictureView::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Home:
    case Qt::Key_F:
      Fit();
      return;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      ZoomAt(rect().center(), 1.25);
      return;
    case Qt::Key_Minus:
      ZoomAt(rect().center(), 0.8);
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

MapLegendView::MapLegendView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("MapLegend"));
  setAccessibleName(QStringLiteral("Legend"));
  setAccessibleDescription(QStringLiteral(
      "White lines: outer walls; red lines: walls between sectors; green filled arrow: "
      "single-player start; cyan hollow arrow: co-op start; magenta diamond: Dukematch start; "
      "orange dot: monster; square with B, R or Y: key of that colour."));
}

QSize MapLegendView::sizeHint() const {
  return QSize(360, fontMetrics().height() * 2 + 8);
}

void MapLegendView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  p.setRenderHint(QPainter::Antialiasing, true);
  const int line = fontMetrics().height() + 2;
  int x = 6, y = 4 + line / 2;
  const auto text = [&](const QString& words) {
    p.setPen(Qt::white);
    p.setBrush(Qt::NoBrush);
    const int w = fontMetrics().horizontalAdvance(words);
    p.drawText(QPointF(x, y + fontMetrics().ascent() / 2.0 - 1), words);
    x += w + 14;
  };
  const auto wall = [&](const QColor& c, const QString& words) {
    p.setPen(QPen(c, 1));
    p.drawLine(QPointF(x, y), QPointF(x + 14, y));
    x += 18;
    text(words);
  };
  wall(Qt::white, QStringLiteral("wall"));
  wall(kTwoSidedColour, QStringLiteral("between sectors"));
  DrawKey(p, QPointF(x + 5, y), KeyColour::kBlue);
  x += 14;
  text(QStringLiteral("key"));
  p.setPen(QPen(kMonsterColour, 4.0, Qt::SolidLine, Qt::RoundCap));
  p.drawPoint(QPointF(x + 3, y));
  x += 10;
  text(QStringLiteral("monster"));
  x = 6;
  y += line;
  DrawStart(p, QPointF(x + 5, y), 1, 0, StartKind::kSinglePlayer);
  x += 14;
  text(QStringLiteral("start"));
  DrawStart(p, QPointF(x + 5, y), 1, 0, StartKind::kCoop);
  x += 14;
  text(QStringLiteral("co-op"));
  DrawStart(p, QPointF(x + 5, y), 1, 0, StartKind::kDukematch);
  x += 18;
  text(QStringLiteral("Dukematch"));
}

QRect ReadWindowPlace(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (path.empty() || !file.open(QIODevice::ReadOnly)) return QRect();
  // A few short lines: more than this is not the launcher's file.
  const QByteArray bytes = file.read(1024);
  int x = 0, y = 0, w = -1, h = -1;
  bool has_position = false;
  for (const QByteArray& raw : bytes.split('\n')) {
    const QByteArray line = raw.trimmed();
    const qsizetype eq = line.indexOf('=');
    if (eq <= 0) continue;
    bool ok = false;
    const int value = line.mid(eq + 1).trimmed().toInt(&ok);
    if (!ok) continue;
    const QByteArray key = line.left(eq).trimmed();
    if (key == "x") {
      x = value;
      has_position = true;
    } else if (key == "y") {
      y = value;
    } else if (key == "width") {
      w = value;
    } else if (key == "height") {
      h = value;
    }
  }
  if (w < kLeastSide || h < kLeastSide) return QRect();
  QRect place(x, y, w, h);
  if (!has_position) place.moveTopLeft(QPoint(INT_MIN / 4, INT_MIN / 4));
  return place;
}

QRect BoundedPlace(const QRect& place, const QRect& free) {
  if (!free.isValid()) return place;
  QRect r = place;
  r.setWidth(std::clamp(r.width(), std::min(kLeastSide, free.width()), free.width()));
  r.setHeight(std::clamp(r.height(), std::min(kLeastSide, free.height()), free.height()));
  r.moveLeft(std::clamp(r.left(), free.left(), free.right() - r.width() + 1));
  r.moveTop(std::clamp(r.top(), free.top(), free.bottom() - r.height() + 1));
  return r;
}

TMapPreview::TMapPreview(MapFactsCache& cache, const std::string& place_file, QWidget* parent)
    : QWidget(parent, Qt::Window), cache_(cache), place_file_(place_file) {
  setObjectName(QStringLiteral("MapPreview"));
  setWindowTitle(QStringLiteral("Map Preview"));
  setAccessibleName(QStringLiteral("Map Preview"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(2);
  auto* split = new QSplitter(Qt::Vertical, this);
  auto* top = new QWidget(split);
  auto* top_layout = new QVBoxLayout(top);
  top_layout->setContentsMargins(0, 0, 0, 0);
  top_layout->setSpacing(0);
  picture_ = new MapPictureView(top);
  top_layout->addWidget(picture_, 1);
  top_layout->addWidget(new MapLegendView(top));
  facts_ = new QPlainTextEdit(split);
  facts_->setObjectName(QStringLiteral("MapFacts"));
  facts_->setAccessibleName(QStringLiteral("Map facts"));
  facts_->setReadOnly(true);
  facts_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  split->addWidget(top);
  split->addWidget(facts_);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 1);
  layout->addWidget(split);

  // The place the player left it at, bounded to the screen when it is shown.
  remembered_ = ReadWindowPlace(place_file_);
  resize(remembered_.isValid() ? remembered_.size() : QSize(kDefaultWidth, kDefaultHeight));
  if (QScreen* screen = QGuiApplication::primaryScreen())
    resize(BoundedPlace(QRect(QPoint(0, 0), size()), screen->availableGeometry()).size());

  for (const QKeySequence& keys :
       {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
    auto* close_keys = new QShortcut(keys, this);
    close_keys->setContext(Qt::WindowShortcut);
    connect(close_keys, &QShortcut::activated, this, &QWidget::close);
  }
  connect(&cache_, &MapFactsCache::Ready, this, [this](const QString& path) {
    if (path.toStdString() == path_) Refresh();
  });
}

TMapPreview::~TMapPreview() {
  // Only a preview that was open has a place of the player's to keep.
  if (isVisible()) SavePlace();
}

void TMapPreview::Open(const QRect& beside) {
  const bool first = !placed_;
  placed_ = true;
  show();
  if (first) {
    QScreen* screen = QGuiApplication::screenAt(beside.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect free = screen ? screen->availableGeometry() : QRect();
    // The frame counts: the whole window stays inside the free area.
    const QSize frame_extra = frameGeometry().size() - size();
    const bool has_position = remembered_.isValid() && remembered_.left() > INT_MIN / 8;
    QRect place(QPoint(0, 0), size() + frame_extra);
    if (has_position && free.intersects(QRect(remembered_.topLeft(), place.size()))) {
      place.moveTopLeft(remembered_.topLeft());
    } else if (beside.isValid()) {
      // Right of the main window when there is room, else left of it, else at the free
      // area's right edge; top aligned with it.
      const int gap = 8;
      if (beside.right() + gap + place.width() <= free.right() + 1)
        place.moveTopLeft(QPoint(beside.right() + gap, beside.top()));
      else if (beside.left() - gap - place.width() >= free.left())
        place.moveTopLeft(QPoint(beside.left() - gap - place.width(), beside.top()));
      else
        place.moveTopLeft(QPoint(free.right() + 1 - place.width(), beside.top()));
    }
    place = BoundedPlace(place, free);
    resize(place.size() - frame_extra);
    move(place.topLeft());
  }
  raise();
  activateWindow();
}

void TMapPreview::ShowMap(const std::string& path) {
  if (path == path_ && !path.empty()) {
    Refresh();
    return;
  }
  path_ = path;
  Refresh();
}

void TMapPreview::Refresh() {
  if (path_.empty()) {
    picture_->SetEntry(nullptr);
    facts_->setPlainText(QStringLiteral("No map is selected."));
    picture_->setAccessibleDescription(QString());
    return;
  }
  const std::shared_ptr<const MapPreviewEntry> entry = cache_.Get(path_);
  if (!entry) {
    picture_->SetEntry(nullptr);
    facts_->setPlainText(QString::fromStdString(path_) + QStringLiteral("\n  Reading the map..."));
    return;
  }
  picture_->SetEntry(entry);
  facts_->setPlainText(QString::fromStdString(entry->text));
  picture_->setAccessibleDescription(QString::fromStdString(entry->line));
}

void TMapPreview::keyPressEvent(QKeyEvent* event) {
  // What the shortcuts close, also when a key reaches the window unclaimed.
  if (event->key() == Qt::Key_Escape ||
      (event->key() == Qt::Key_W && event->modifiers() == Qt::ControlModifier)) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TMapPreview::hideEvent(QHideEvent* event) {
  SavePlace();
  QWidget::hideEvent(event);
}

void TMapPreview::SavePlace() {
  if (place_file_.empty()) return;
  const QRect frame = frameGeometry();
  const std::string bytes = "x=" + std::to_string(frame.x()) + "\ny=" + std::to_string(frame.y()) +
                            "\nwidth=" + std::to_string(width()) +
                            "\nheight=" + std::to_string(height()) + "\n";
  // Its own file beside the settings file, through the launcher's one writer; a place that
  // cannot be kept is no reason to trouble the player.
  try {
    WriteOwnFile(place_file_, bytes);
  } catch (const std::exception&) {
  }
}

}  // namespace fnrx
