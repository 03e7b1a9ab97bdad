// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class TMainTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void windowFrameAndMenu();
  void controlsAsDesigned();
  void playerCountFillsColumnsTopToBottom();
  void tabOrder();
  void startUpShowsSettingsAndFirstMap();
  void startUpEnablesMapControls_data();
  void startUpEnablesMapControls();
  void startUpSelectsPlayerCount_data();
  void startUpSelectsPlayerCount();
  void startUpErrorIsShownAndWindowStillMade();
  void refusedNotesAreToldOnceInAMessageBox();
  void typedAliasBecomesCapitals();
  void typingKeepsTheCaseOfTheProgramsText();
  void selectingPlayerCount();
  void userMapCheckEnablesMapControls();
  void launchDoubleWithMap();
  void errorInHandlerIsShownAndWindowGoesOn();
  void memoShowsAndKeepsDosCharacters();
  void memoFontHasDosGlyphs();
  void userSelectsMap();
  void menuShowsDialogsModally();
  void shutDownRunsOnceAndWritesSettings();
  void startUpInDeletedCurrentDirectory();
  void startUpWithoutSettingsPath();
  void failedMapListReadingEmptiesTheList();
  void aliasCountsCharactersInDosCharacterSet_data();
  void aliasCountsCharactersInDosCharacterSet();
  void storedAliasKeepsItsBytes();
  void aliasEditsOnAFirstStart_data();
  void aliasEditsOnAFirstStart();
  void everyWayIntoAliasGivesCapitals_data();
  void everyWayIntoAliasGivesCapitals();
  void enterPressesFocusedButton_data();
  void enterPressesFocusedButton();
  void userMapCheckTakesClicksOnItsWholeRectangle();
};
