// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

// The colours of the Windows style's desktop, drawn: the grey face of the window, the dialogs
// and the boxes, the navy selection; and the map list's rows at the screen's scale. CTest runs
// the suite at QT_SCALE_FACTOR 1 and 2.
class LookTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void windowDialogsAndBoxesHaveTheGreyFace();
  void selectedMapIsNavy();
  void mapRowsScaleWithTheFont();
};
