// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/AddMapsDialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "windows/ErrorGuard.h"
#include "windows/FormSupport.h"

namespace fnrx {

AddMapsJob::AddMapsJob(std::vector<std::string> files, std::string maps_dir, QObject* parent)
    : QObject(parent), files_(std::move(files)), maps_dir_(std::move(maps_dir)) {}

AddMapsJob::~AddMapsJob() {
  cancel_ = true;
  if (thread_.joinable()) thread_.join();
}

void AddMapsJob::Start() {
  if (thread_.joinable()) return;
  running_ = true;
  thread_ = std::thread([this] {
    std::vector<MapSource> sources;
    for (const std::string& file : files_) {
      sources.push_back(ReadMapSource(file, ArchiveLimits(), &cancel_));
    }
    AddPlan plan = PlanAddMaps(maps_dir_, std::move(sources));
    // Handed over on the GUI thread; a job destroyed before then is joined first, so the
    // queued call never outlives it (Qt drops calls to a deleted receiver).
    QMetaObject::invokeMethod(
        this,
        [this, plan = std::move(plan)]() mutable {
          if (thread_.joinable()) thread_.join();
          plan_ = std::move(plan);
          running_ = false;
          Q_EMIT Finished();
        },
        Qt::QueuedConnection);
  });
}

TAddMaps::TAddMaps(std::vector<std::string> files, std::string maps_dir, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("AddMaps"));
  setWindowTitle(QStringLiteral("Add Maps"));
  auto* layout = new QVBoxLayout(this);
  Heading = new QLabel(QStringLiteral("Reading..."), this);
  Heading->setObjectName(QStringLiteral("AddMapsHeading"));
  Heading->setTextFormat(Qt::PlainText);
  layout->addWidget(Heading);
  Summary = new QPlainTextEdit(this);
  Summary->setObjectName(QStringLiteral("AddMapsSummary"));
  Summary->setReadOnly(true);
  Summary->setLineWrapMode(QPlainTextEdit::NoWrap);
  Summary->setMinimumSize(560, 260);
  layout->addWidget(Summary);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  OkButt = new QPushButton(QStringLiteral("Ok"), this);
  OkButt->setObjectName(QStringLiteral("AddMapsOk"));
  OkButt->setEnabled(false);
  CancelButt = new QPushButton(QStringLiteral("Cancel"), this);
  CancelButt->setObjectName(QStringLiteral("AddMapsCancel"));
  buttons->addWidget(OkButt);
  buttons->addWidget(CancelButt);
  layout->addLayout(buttons);
  connect(OkButt, &QPushButton::clicked, this, [this] { Guard([this] { OkClick(); }); });
  connect(CancelButt, &QPushButton::clicked, this, [this] { CancelClick(); });

  job_ = new AddMapsJob(std::move(files), std::move(maps_dir), this);
  connect(job_, &AddMapsJob::Finished, this, [this] { ShowPlan(); });
}

TAddMaps::~TAddMaps() {
  // The reading ends before the dialog goes: the job is a child, joined when deleted.
  if (job_) job_->Cancel();
}

QString TAddMaps::SummaryText() const {
  return Summary->toPlainText();
}
bool TAddMaps::Reading() const {
  return job_->Running();
}

void TAddMaps::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (started_) return;
  started_ = true;
  busy_ = std::make_unique<BusyCursor>();
  job_->Start();
}

void TAddMaps::ShowPlan() {
  busy_.reset();
  const AddPlan& plan = job_->Plan();
  QString text;
  for (const std::string& line : SummaryLines(plan)) text += QString::fromStdString(line) + '\n';
  // Plain text: names from an archive are never taken for markup.
  Summary->setPlainText(text);
  const bool writes = plan.WritesSomething();
  Heading->setText(writes ? QStringLiteral("Ok adds the maps to ") +
                                QString::fromStdString(plan.maps_dir) +
                                QStringLiteral(" as shown; Cancel adds nothing.")
                          : QStringLiteral("Nothing to add."));
  OkButt->setEnabled(writes);
  if (writes) OkButt->setFocus();
}

void TAddMaps::OkClick() {
  if (job_->Running()) return;
  outcome_ = WriteAddPlan(job_->Plan());
  accept();
}

void TAddMaps::CancelClick() {
  // Cancels a reading under way: nothing has been written, and nothing will be.
  job_->Cancel();
  busy_.reset();
  reject();
}

void TAddMaps::keyPressEvent(QKeyEvent* event) {
  // Enter presses only a focused button; Escape does nothing (as in every dialog here).
  if (!SwallowDialogKey(event)) QDialog::keyPressEvent(event);
}

void TAddMaps::closeEvent(QCloseEvent* event) {
  event->ignore();
}

}  // namespace fnrx
