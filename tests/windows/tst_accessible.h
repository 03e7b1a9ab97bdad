// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class AccessibleTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void everyFocusableControlHasAName();
  void buttonsDescribeAndCopyTheirCommand();
};
