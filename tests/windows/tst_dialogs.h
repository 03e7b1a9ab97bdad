// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class TSettingsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void frameAndControls();
  void formShowShowsStoredDirectories();
  void okRejectsInvalidDirectory_data();
  void okRejectsInvalidDirectory();
  void okTakesDirectoriesWithSeparator();
  void okWithSameMapsDirectoryKeepsList();
  void cancelLeavesDirectories();
  void escapeEnterAndCloseBox();
  void errorWhilePointingListKeepsDialogOpen();
  void directoriesKeepTheirBytes();
};

class TAboutTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void frameAndLabels();
  void closesOnlyThroughOk();
  void enterClosesWhenShownModally();
};
