// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class MapPreviewTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase();
  void nothingIsReadUntilAskedFor();
  void previewFollowsTheSelectedMap();
  void tooltipGivesTheFactsInALine();
  void previewRemembersItsSize();
  void rememberedPlaceIsBoundedToTheScreen();
  void opensBesideTheMainWindow();
  void farHelperSectorDoesNotShrinkThePicture();
  void cacheIsBoundedByBytes();
  void settingsFolderStaysPrivate();
};
