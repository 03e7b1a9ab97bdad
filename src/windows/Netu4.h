// SPDX-License-Identifier: GPL-3.0-or-later
// The network dialog: whether DOSBox starts of the multiplayer driver play on this computer
// only, host a game for others or join a game at an address, and on which port. The choice is
// kept in a small file of its own beside the settings file.
#pragma once

#include <memory>
#include <string>

#include "FormSupport.h"
#include "launcher/Launcher.h"
#include "netplay/DosNetwork.h"

class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace fnrx {
class RouterStatus;
class RouterAddressQuestion;
struct RouterReport;
}  // namespace fnrx

class TNetwork : public fnrx::OkCancelDialog {
  Q_OBJECT

 public:
  // Reads the choice from the network file beside launcher's settings file and hands it to
  // launcher, which plans every start with it (a missing or damaged file: this computer only).
  TNetwork(fnrx::Launcher& launcher, QWidget* parent = nullptr);

  // Writes the choice into the network file when it differs from what was read or last
  // written. Raises the I/O error of a failed write.
  void SaveChoice();

  // Handlers.
  void FormShow() override;
  void OkButtClick() override;

  ~TNetwork() override;

 private:
  void UpdateEnabled();
  // A pasted invite line or "address:port" in the address field fills in both fields.
  void AddressEdited(const QString& text);
  // While hosting with the router asked: the router's public address, asked aside, and the
  // invite line it makes with the port field.
  void UpdateRouterStatus();
  void RouterAnswered(const fnrx::RouterReport& report);

  fnrx::Launcher& launcher_;
  std::string path_;
  fnrx::DosNetworkChoice saved_;
  QRadioButton* LocalRadio = nullptr;
  QRadioButton* HostRadio = nullptr;
  QRadioButton* JoinRadio = nullptr;
  QLineEdit* AddressEdit = nullptr;
  QLineEdit* PortEdit = nullptr;
  QCheckBox* RouterCheck = nullptr;
  fnrx::RouterStatus* Router = nullptr;
  std::unique_ptr<fnrx::RouterAddressQuestion> question_;
  // The router's answer to the last question ("" public address: none yet, or no address).
  std::string public_address_;
  std::string router_text_;
  bool router_answered_ = false;
  bool filling_ = false;
  // The address field's length after the last edit (to tell a paste from typing).
  int typed_length_ = 0;
};
