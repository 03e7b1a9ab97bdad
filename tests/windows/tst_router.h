// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class RouterTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void hostedLaunchTellsASilentRouterWhileTheWindowAnswers();
  void hostedLaunchWithoutRouterServiceShowsWhatToForward();
  void networkDialogShowsTheInviteAndAPasteFillsTheJoin();
  void joinAsksWhenTheHostsLauncherIsSilentAndCancelStartsNothing();
};
