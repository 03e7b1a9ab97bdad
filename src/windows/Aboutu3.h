// SPDX-License-Identifier: GPL-3.0-or-later
// The about box.
#pragma once

#include "FormSupport.h"

class QPushButton;

class TAbout : public fnrx::FixedDialog {
  Q_OBJECT

 public:
  explicit TAbout(QWidget* parent = nullptr);

  void OkButtClick();

 private:
  QPushButton* OkButt = nullptr;
};
