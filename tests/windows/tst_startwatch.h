// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

// The main window and the programs its buttons start: the command in the buttons' tooltips,
// the failures of a start in the error display, and a window that stays usable meanwhile.
class StartWatchTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void tooltipsShowWhatAClickWouldStart();
  void anEarlyExitIsShownWhileTheWindowGoesOn();
  void aProgramThatKeepsRunningShowsNothing();
  void closingWhileAStartIsWatchedRunsTheShutDown();
  void aJoinAsksItsHostWithoutHoldingTheWindow();
  void closingWhileAJoinReceivesTheMapStopsItAndWritesNothing();
};
