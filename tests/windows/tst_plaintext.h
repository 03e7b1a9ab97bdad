// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

// Text from outside (file names, programs' words) in every box, label and tooltip that shows
// it: drawn as it is, never read as markup, and nothing a name points at is opened.
class PlainTextTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void outsideTextIsShownAsItIs_data();
  void outsideTextIsShownAsItIs();
};
