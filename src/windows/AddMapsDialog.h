// SPDX-License-Identifier: GPL-3.0-or-later
// "Add Maps": the files a player drops on the main window or chooses are read and checked off
// the GUI thread (the busy pointer meanwhile, and a Cancel), then a summary lists each map with
// its facts, its verdict and what will happen to it. Ok writes, Cancel writes nothing.
#pragma once

#include <QDialog>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "launcher/AddMaps.h"
#include "windows/WaitNote.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace fnrx {

// Reads and plans on a thread of its own; joined (after a cancel) when destroyed, never
// detached. Finished() comes on the GUI thread.
class AddMapsJob : public QObject {
  Q_OBJECT

 public:
  AddMapsJob(std::vector<std::string> files, std::string maps_dir, QObject* parent = nullptr);
  ~AddMapsJob() override;
  void Start();
  void Cancel() { cancel_ = true; }
  bool Running() const { return running_; }
  // The plan, once Finished() came.
  const AddPlan& Plan() const { return plan_; }

 Q_SIGNALS:
  void Finished();

 private:
  std::vector<std::string> files_;
  std::string maps_dir_;
  std::atomic<bool> cancel_{false};
  bool running_ = false;
  AddPlan plan_;
  std::thread thread_;
};

class TAddMaps : public QDialog {
  Q_OBJECT

 public:
  TAddMaps(std::vector<std::string> files, std::string maps_dir, QWidget* parent = nullptr);
  ~TAddMaps() override;
  // After exec() returned Accepted: what was written.
  const AddOutcome& Outcome() const { return outcome_; }
  // The summary shown (empty while reading).
  QString SummaryText() const;
  bool Reading() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void ShowPlan();
  void OkClick();
  void CancelClick();

  AddMapsJob* job_ = nullptr;
  std::unique_ptr<BusyCursor> busy_;
  AddOutcome outcome_;
  bool started_ = false;
  QLabel* Heading = nullptr;
  QPlainTextEdit* Summary = nullptr;
  QPushButton* OkButt = nullptr;
  QPushButton* CancelButt = nullptr;
};

}  // namespace fnrx
