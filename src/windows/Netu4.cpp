// SPDX-License-Identifier: GPL-3.0-or-later
#include "Netu4.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "RouterNote.h"
#include "launcher/NetworkChoice.h"
#include "netplay/Invite.h"

namespace {

// Longest texts the fields take: a host name, and a port's five digits.
constexpr int kAddressMaxLength = 253;
constexpr int kPortMaxLength = 5;

}  // namespace

TNetwork::TNetwork(fnrx::Launcher& launcher, QWidget* parent)
    : OkCancelDialog(parent, "Network", QStringLiteral("Network"), 296, 300, 312, 190),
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
  RouterCheck = fnrx::AddControl<QCheckBox>("RouterCheck", 16, 142, 264, 17,
                                            QStringLiteral("Open the port on my router"), this);
  Router = new fnrx::RouterStatus(this);
  fnrx::Place(Router, "RouterStatus", 16, 164, 264, 90);
  AddButtons(262);
  // Names a screen reader says for the two fields (the address has no label of its own).
  AddressEdit->setAccessibleName(QStringLiteral("Address of the host to join"));
  PortEdit->setAccessibleName(QStringLiteral("Port"));
  if (auto* label = findChild<QLabel*>(QStringLiteral("PortLabel"))) label->setBuddy(PortEdit);

  setTabOrder(LocalRadio, HostRadio);
  setTabOrder(HostRadio, JoinRadio);
  setTabOrder(JoinRadio, AddressEdit);
  setTabOrder(AddressEdit, PortEdit);
  setTabOrder(PortEdit, RouterCheck);
  setTabOrder(RouterCheck, Router);
  setTabOrder(Router, OkButt);

  for (QRadioButton* radio : {LocalRadio, HostRadio, JoinRadio})
    connect(radio, &QRadioButton::toggled, this, [this] { UpdateEnabled(); });
  connect(RouterCheck, &QCheckBox::toggled, this, [this] { UpdateRouterStatus(); });
  connect(PortEdit, &QLineEdit::textChanged, this, [this] { UpdateRouterStatus(); });
  connect(AddressEdit, &QLineEdit::textEdited, this,
          [this](const QString& text) { AddressEdited(text); });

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
  // The controls are filled first; the router is asked (if at all) once they show the choice.
  filling_ = true;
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
  typed_length_ = static_cast<int>(AddressEdit->text().size());
  PortEdit->setText(QString::number(choice.port));
  RouterCheck->setChecked(choice.open_router_port);
  // An answer of an earlier showing is asked anew (the router may have changed since); a
  // question still out goes on.
  if (router_answered_) {
    question_.reset();
    router_answered_ = false;
    public_address_.clear();
    router_text_.clear();
  }
  filling_ = false;
  UpdateEnabled();
}

TNetwork::~TNetwork() = default;

void TNetwork::UpdateEnabled() {
  AddressEdit->setEnabled(JoinRadio->isChecked());
  PortEdit->setEnabled(!LocalRadio->isChecked());
  RouterCheck->setEnabled(HostRadio->isChecked());
  UpdateRouterStatus();
}

void TNetwork::AddressEdited(const QString& text) {
  // Only a paste (or a drop) is split at once; "host:port" typed by hand is split at Ok, so
  // that the port's first digit does not end the typing.
  const int before = typed_length_;
  typed_length_ = static_cast<int>(text.size());
  if (text.size() <= before + 1) return;
  std::string address;
  unsigned port = 0;
  if (!fnrx::ReadInvite(text.toStdString(), &address, &port)) return;
  AddressEdit->setText(QString::fromStdString(address));
  typed_length_ = static_cast<int>(AddressEdit->text().size());
  PortEdit->setText(QString::number(port));
}

void TNetwork::UpdateRouterStatus() {
  if (filling_) return;
  const fnrx::PortMappingConfig& config = launcher_.RouterConfig();
  const bool asking =
      HostRadio->isChecked() && RouterCheck->isChecked() && (config.use_natpmp || config.use_upnp);
  if (!asking) {
    Router->Clear();
    return;
  }
  bool ok = false;
  const unsigned port = PortEdit->text().trimmed().toUInt(&ok);
  const bool port_valid = ok && fnrx::IsValidNetworkPort(port);
  if (!question_) {
    // The ports the messages name: those a hosted IPX game asks for.
    question_ = std::make_unique<fnrx::RouterAddressQuestion>(
        this, config, fnrx::HostedGamePorts(true, port_valid ? port : fnrx::kDefaultHostPort),
        [this](const fnrx::RouterReport& report) { RouterAnswered(report); });
  }
  if (!router_answered_) {
    Router->Show("Asking your router for its public address...", std::string());
    return;
  }
  if (public_address_.empty() || !port_valid) {
    Router->Show(router_text_, std::string());
    return;
  }
  Router->Show(router_text_, fnrx::InviteLine(public_address_, port));
}

void TNetwork::RouterAnswered(const fnrx::RouterReport& report) {
  router_answered_ = true;
  const bool opened = report.outcome == fnrx::RouterReport::Outcome::kOpened;
  public_address_ = opened ? report.public_address : std::string();
  router_text_ = opened ? "Your router's public address is " + report.public_address +
                              ". Hosting asks it to forward the port; give the others this "
                              "invite:"
                        : report.message;
  UpdateRouterStatus();
}

void TNetwork::OkButtClick() {
  const fnrx::DosNetworkMode mode = HostRadio->isChecked()   ? fnrx::DosNetworkMode::kHost
                                    : JoinRadio->isChecked() ? fnrx::DosNetworkMode::kJoin
                                                             : fnrx::DosNetworkMode::kLocal;
  fnrx::DosNetworkChoice choice = launcher_.Network();
  std::string address = AddressEdit->text().toStdString();
  std::string port_text = PortEdit->text().toStdString();
  // An invite line or "address:port" in the address field gives both.
  unsigned invite_port = 0;
  if (mode == fnrx::DosNetworkMode::kJoin && fnrx::ReadInvite(address, &address, &invite_port)) {
    port_text = std::to_string(invite_port);
    AddressEdit->setText(QString::fromStdString(address));
    PortEdit->setText(QString::fromStdString(port_text));
  }
  const std::string problem = fnrx::CheckNetworkInput(mode, address, port_text, &choice);
  if (!problem.empty()) {
    Complain(QString::fromStdString(problem));
    return;
  }
  choice.open_router_port = RouterCheck->isChecked();
  launcher_.SetNetwork(choice);
  reject();
}
