// SPDX-License-Identifier: GPL-3.0-or-later
#include "RouterNote.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "ErrorGuard.h"

namespace fnrx {

RouterStatus::RouterStatus(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("RouterStatus"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  text_ = new QLabel(this);
  text_->setObjectName(QStringLiteral("RouterText"));
  // What a router or a network says is shown as it is, never read as markup.
  text_->setTextFormat(Qt::PlainText);
  text_->setWordWrap(true);
  text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  column->addWidget(text_, 1);
  auto* row = new QHBoxLayout();
  invite_ = new QLineEdit(this);
  invite_->setObjectName(QStringLiteral("InviteEdit"));
  invite_->setReadOnly(true);
  invite_->setAccessibleName(QStringLiteral("Invite"));
  copy_ = new QPushButton(QStringLiteral("Copy"), this);
  copy_->setObjectName(QStringLiteral("CopyButt"));
  copy_->setAutoDefault(false);
  copy_->setAccessibleDescription(QStringLiteral("Copies the invite line"));
  row->addWidget(invite_, 1);
  row->addWidget(copy_);
  column->addLayout(row);
  QObject::connect(copy_, &QPushButton::clicked, this,
                   [this] { QApplication::clipboard()->setText(invite_->text()); });
  Clear();
}

void RouterStatus::Show(const std::string& text, const std::string& invite) {
  text_->setText(QString::fromStdString(text));
  invite_->setText(QString::fromStdString(invite));
  invite_->setVisible(!invite.empty());
  copy_->setVisible(!invite.empty());
}

void RouterStatus::Clear() {
  Show(std::string(), std::string());
}

std::string RouterStatus::Invite() const {
  return invite_->text().toStdString();
}

RouterNote::RouterNote(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("RouterNote"));
  setWindowTitle(QStringLiteral("Internet game"));
  setModal(false);
  auto* column = new QVBoxLayout(this);
  status_ = new RouterStatus(this);
  column->addWidget(status_);
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  close->setObjectName(QStringLiteral("CloseButt"));
  close->setAutoDefault(false);
  column->addWidget(close, 0, Qt::AlignRight);
  QObject::connect(close, &QPushButton::clicked, this, &QDialog::hide);
  resize(360, 150);
}

void RouterNote::ShowReport(const RouterReport& report) {
  status_->Show(report.message, report.invite);
  show();
}

PortMappingSet::ReportSink PostToWindow(QObject* owner,
                                        std::function<void(const RouterReport&)> on_report) {
  // The report is posted as an event: it runs on owner's thread, and not at all once owner is
  // gone.
  return [owner, on_report = std::move(on_report)](const RouterReport& report) {
    QMetaObject::invokeMethod(
        owner, [on_report, report] { Guard([&] { on_report(report); }); }, Qt::QueuedConnection);
  };
}

RouterAddressQuestion::RouterAddressQuestion(QObject* owner, const PortMappingConfig& config,
                                             std::vector<PortRequest> ports,
                                             std::function<void(const RouterReport&)> on_report) {
  PortMappingConfig asked = config;
  asked.address_only = true;
  asked.record_folder.clear();
  set_ = std::make_shared<PortMappingSet>(std::move(ports), asked,
                                          PostToWindow(owner, std::move(on_report)));
  set_->Start();
}

// A question still under way (UPnP's discovery takes its two seconds) ends aside: the dialog
// never waits for the router, and no answer of it comes after this.
RouterAddressQuestion::~RouterAddressQuestion() {
  ProcessMappingStops().StopAside(std::move(set_));
}

}  // namespace fnrx
