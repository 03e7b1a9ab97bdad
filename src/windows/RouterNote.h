// SPDX-License-Identifier: GPL-3.0-or-later
// What the player sees of the router's answer: a plain message, and the invite line with a
// Copy button. Shown in the network dialog and, for a hosted game, in a note of its own beside
// the main window that stays open while the game runs (it never blocks the window).
#pragma once

#include <QDialog>
#include <QWidget>
#include <memory>
#include <string>

#include "netplay/PortMapping.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace fnrx {

class RouterStatus : public QWidget {
 public:
  explicit RouterStatus(QWidget* parent);
  // Shows text (plain text) and, when invite is not empty, the invite line with its Copy button.
  void Show(const std::string& text, const std::string& invite);
  void Clear();
  std::string Invite() const;

 private:
  QLabel* text_ = nullptr;
  QLineEdit* invite_ = nullptr;
  QPushButton* copy_ = nullptr;
};

// The host's note: what the router said about the hosted game's ports.
class RouterNote : public QDialog {
 public:
  explicit RouterNote(QWidget* parent);
  void ShowReport(const RouterReport& report);
  RouterStatus* Status() const { return status_; }

 private:
  RouterStatus* status_ = nullptr;
};

// Asks the router, aside, for what the network dialog shows: its public address (no port is
// forwarded). on_report runs on the GUI thread, in the context of owner.
class RouterAddressQuestion {
 public:
  RouterAddressQuestion(QObject* owner, const PortMappingConfig& config,
                        std::vector<PortRequest> ports,
                        std::function<void(const RouterReport&)> on_report);
  ~RouterAddressQuestion();

 private:
  std::shared_ptr<PortMappingSet> set_;
};

// The sink a launcher hands its questions' reports to: posted to owner's thread and run there.
PortMappingSet::ReportSink PostToWindow(QObject* owner,
                                        std::function<void(const RouterReport&)> on_report);

}  // namespace fnrx
