// SPDX-License-Identifier: GPL-3.0-or-later
#include "Netu4.h"

#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>

#include "ErrorGuard.h"
#include "launcher/NetworkChoice.h"

namespace {

// Longest texts the fields take: a host name, and a port's five digits.
constexpr int kAddressMaxLength = 253;
constexpr int kPortMaxLength = 5;

}  // namespace

TNetwork::TNetwork(fnrx::Launcher& launcher, QWidget* parent)
    : FixedDialog(parent, "Network", QStringLiteral("Network"), 241, 191, 312, 190),
      launcher_(launcher),
      path_(fnrx::NetworkFilePath(launcher.SettingsPath())) {
  LocalRadio = new QRadioButton(QStringLiteral("This computer only"), this);
  fnrx::Place(LocalRadio, "LocalRadio", 16, 8, 209, 17);
  HostRadio = new QRadioButton(QStringLiteral("Host a game"), this);
  fnrx::Place(HostRadio, "HostRadio", 16, 32, 209, 17);
  JoinRadio = new QRadioButton(QStringLiteral("Join a game at"), this);
  fnrx::Place(JoinRadio, "JoinRadio", 16, 56, 209, 17);
  auto* group = new QButtonGroup(this);
  group->addButton(LocalRadio);
  group->addButton(HostRadio);
  group->addButton(JoinRadio);
  AddressEdit = new QLineEdit(this);
  fnrx::Place(AddressEdit, "AddressEdit", 32, 80, 185, 21);
  AddressEdit->setMaxLength(kAddressMaxLength);
  fnrx::AddLabel(this, "PortLabel", QStringLiteral("Port:"), 16, 116);
  PortEdit = new QLineEdit(this);
  fnrx::Place(PortEdit, "PortEdit", 64, 112, 57, 21);
  PortEdit->setMaxLength(kPortMaxLength);
  OkButt = new QPushButton(QStringLiteral("Ok"), this);
  fnrx::Place(OkButt, "OkButt", 32, 152, 75, 25);
  CancelButt = new QPushButton(QStringLiteral("Cancel"), this);
  fnrx::Place(CancelButt, "CancelButt", 144, 152, 75, 25);

  setTabOrder(LocalRadio, HostRadio);
  setTabOrder(HostRadio, JoinRadio);
  setTabOrder(JoinRadio, AddressEdit);
  setTabOrder(AddressEdit, PortEdit);
  setTabOrder(PortEdit, OkButt);
  setTabOrder(OkButt, CancelButt);

  for (QRadioButton* radio : {LocalRadio, HostRadio, JoinRadio})
    connect(radio, &QRadioButton::toggled, this, [this] { UpdateEnabled(); });
  connect(OkButt, &QPushButton::clicked, this, [this] { fnrx::Guard([this] { OkButtClick(); }); });
  connect(CancelButt, &QPushButton::clicked, this,
          [this] { fnrx::Guard([this] { CancelButtClick(); }); });

  // The choice of the last session; anything unreadable means this computer only.
  saved_ = fnrx::ReadNetworkChoice(path_);
  launcher_.SetNetwork(saved_);
}

void TNetwork::SaveChoice() {
  const fnrx::DosNetworkChoice choice = launcher_.Network();
  if (choice == saved_) return;
  fnrx::WriteNetworkChoice(choice, path_);
  saved_ = choice;
}

void TNetwork::showEvent(QShowEvent* event) {
  FixedDialog::showEvent(event);
  if (!event->spontaneous()) fnrx::Guard([this] { FormShow(); });
}

void TNetwork::FormShow() {
  const fnrx::DosNetworkChoice choice = launcher_.Network();
  switch (choice.mode) {
    case fnrx::DosNetworkMode::kHost:
      HostRadio->setChecked(true);
      break;
    case fnrx::DosNetworkMode::kJoin:
      JoinRadio->setChecked(true);
      break;
    case fnrx::DosNetworkMode::kLocal:
      LocalRadio->setChecked(true);
      break;
  }
  AddressEdit->setText(QString::fromStdString(choice.address));
  PortEdit->setText(QString::number(choice.port));
  UpdateEnabled();
}

void TNetwork::UpdateEnabled() {
  AddressEdit->setEnabled(JoinRadio->isChecked());
  PortEdit->setEnabled(!LocalRadio->isChecked());
}

void TNetwork::OkButtClick() {
  const fnrx::DosNetworkMode mode = HostRadio->isChecked()   ? fnrx::DosNetworkMode::kHost
                                    : JoinRadio->isChecked() ? fnrx::DosNetworkMode::kJoin
                                                             : fnrx::DosNetworkMode::kLocal;
  fnrx::DosNetworkChoice choice = launcher_.Network();
  const std::string problem = fnrx::CheckNetworkInput(mode, AddressEdit->text().toStdString(),
                                                      PortEdit->text().toStdString(), &choice);
  if (!problem.empty()) {
    Complain(QString::fromStdString(problem));
    return;
  }
  launcher_.SetNetwork(choice);
  reject();
}

void TNetwork::CancelButtClick() {
  reject();
}

void TNetwork::Complain(const QString& text) {
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Huh?"), text, QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("WarningBox"));
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}
