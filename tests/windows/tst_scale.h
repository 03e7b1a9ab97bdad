// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

// The main window and the dialogs drawn at the device pixel ratio this process runs at
// (CTest runs the suite at QT_SCALE_FACTOR 1, 1.5 and 2).
class ScaleTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void windowIsDrawnAtTheScreensScale();
  void captionsFitTheirControls();
  void formFontSuitsTheScale();
  void captionsAreDrawnAtFullSize();
  void memoFontHasDosGlyphs();
};

// The program's style: "Windows" unless the user names another.
class StyleTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void styleOfTheProgram_data();
  void styleOfTheProgram();
};
