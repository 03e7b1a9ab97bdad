// SPDX-License-Identifier: GPL-3.0-or-later
#include "Netu4.h"

#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "launcher/NetworkChoice.h"

namespace {

// Longest texts the fields take: a host name, and a port's five digits.
constexpr int kAddressMaxLength = 253;
constexpr int kPortMaxLength = 5;

}  // namespace

TNetwork::TNetwork(fnrx::Launcher& launcher, QWidget* parent)
    : OkCancelDialog(parent, "Network", QStringLiteral("Network"), 241, 191, 312, 190),
      launcher_(launcher),
      path_(fnrx::NetworkFilePath(launcher.SettingsPath())) {
  LocalRadio = fnrx::AddControl<QRadioButton>("LocalRadio", 16, 8, 209, 17,
                                              QStringLiteral("This computer only"), this);
  HostRadio = fnrx::AddControl<QRadioButton>("HostRadio", 16, 32, 209, 17,
                                             QStringLiteral("Host a game"), this);
  JoinRadio = fnrx::AddControl<QRadioButton>("JoinRadio", 16, 56, 209, 17,
                                             QStringLiteral("Join a game at"), this);
  auto* group = new QButtonGroup(this);
  group->addButton(LocalRadio);
  group->addButton(HostRadio);
  group->addButton(JoinRadio);
  AddressEdit = fnrx::AddControl<QLineEdit>("AddressEdit", 32, 80, 185, 21, this);
  AddressEdit->setMaxLength(kAddressMaxLength);
  fnrx::AddLabel(this, "PortLabel", QStringLiteral("Port:"), 16, 116);
  PortEdit = fnrx::AddControl<QLineEdit>("PortEdit", 64, 112, 57, 21, this);
  PortEdit->setMaxLength(kPortMaxLength);
  AddButtons(152);
  // Names a screen reader says for the two fields (the address has no label of its own).
  AddressEdit->setAccessibleName(QStringLiteral("Address of the host to join"));
  PortEdit->setAccessibleName(QStringLiteral("Port"));
  if (auto* label = findChild<QLabel*>(QStringLiteral("PortLabel"))) label->setBuddy(PortEdit);

  setTabOrder(LocalRadio, HostRadio);
  setTabOrder(HostRadio, JoinRadio);
  setTabOrder(JoinRadio, AddressEdit);
  setTabOrder(AddressEdit, PortEdit);
  setTabOrder(PortEdit, OkButt);

  for (QRadioButton* radio : {LocalRadio, HostRadio, JoinRadio})
    connect(radio, &QRadioButton::toggled, this, [this] { UpdateEnabled(); });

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
