// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class ErrorGuardTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void errorIsShownAndProgramGoesOn_data();
  void errorIsShownAndProgramGoesOn();
  void noErrorNoBox();
};

class SessionEndTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void signalRequestsEnd_data();
  void signalRequestsEnd();
  void signalBeforeEventLoopIsReceived();
};
