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
};
