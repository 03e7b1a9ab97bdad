// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

// The first start without a settings file: the start-up's box, then the launcher's note that
// names the settings file and offers the settings dialog, with a game folder proposed when one
// is found in the usual places; and "~" typed in the settings dialog.
class FirstStartTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void boxThenNoteThenSettings();
  void plantedGameFolderIsProposed_data();
  void plantedGameFolderIsProposed();
  void cancelWritesNothing();
  void noteUntilTheSettingsNameTheGame();
  void noteOffersFolderChoosers();
  void tildeInSettingsMeansHome_data();
  void tildeInSettingsMeansHome();
};
