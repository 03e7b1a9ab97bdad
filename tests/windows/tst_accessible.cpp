// SPDX-License-Identifier: GPL-3.0-or-later
// What a screen reader is told: every control that takes the focus has a name, and what only a
// tooltip showed (the command a button starts) is also its description, and can be copied.
#include "tst_accessible.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "WindowTestSupport.h"
#include "windows/Aboutu3.h"
#include "windows/FileListView.h"
#include "windows/MapPreview.h"
#include "windows/Netu4.h"
#include "windows/Setu2.h"
#include "windows/fnrx32u1.h"

using fnrx::wtest::Find;
using fnrx::wtest::GameFixture;

namespace {

QString AccessibleText(QWidget* w, QAccessible::Text what) {
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
  return face ? face->text(what) : QString();
}

// The controls of window that take the focus by Tab or click and have no accessible name.
QStringList Unnamed(QWidget* window) {
  QStringList unnamed;
  const QList<QWidget*> all = window->findChildren<QWidget*>();
  for (QWidget* w : all) {
    if (w->focusPolicy() == Qt::NoFocus || w->focusProxy() || !w->isVisibleTo(window)) continue;
    if (AccessibleText(w, QAccessible::Name).trimmed().isEmpty())
      unnamed << QString("%1 (%2)").arg(w->objectName(), w->metaObject()->className());
  }
  return unnamed;
}

}  // namespace

void AccessibleTest::everyFocusableControlHasAName() {
  GameFixture fx;
  fnrx::wtest::ModalWatcher watcher;
  TMain main(fx.SettingsPath());
  QVERIFY(fnrx::wtest::Shown(&main));
  TSettings settings(main.Logic(), &main);
  TAbout about(&main);
  TNetwork network(main.Logic(), &main);
  main.findChild<QAction*>("MapPreview1")->trigger();
  fnrx::TMapPreview* preview = main.MapPreviewWindow();
  QVERIFY(preview);
  for (QWidget* window :
       std::initializer_list<QWidget*>{&main, &settings, &about, &network, preview}) {
    window->show();
    const QStringList unnamed = Unnamed(window);
    QVERIFY2(unnamed.isEmpty(), qPrintable(window->objectName() + ": " + unnamed.join(", ")));
    if (window != &main) window->hide();
  }
  // The ones a screen reader could not tell before, by their own names.
  QCOMPARE(AccessibleText(Find(&main, "MapList"), QAccessible::Name), QString("Maps"));
  // Its rows are read out by the names they show.
  auto* list = static_cast<fnrx::FileListView*>(Find(&main, "MapList"));
  QVERIFY(list->count() > 0);
  QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(list);
  QVERIFY(rows && rows->childCount() >= list->count());
  QStringList read, shown;
  for (int i = 0; i < list->count(); ++i) shown << list->text(i);
  for (int i = 0; i < rows->childCount(); ++i) {
    QAccessibleInterface* row = rows->child(i);
    if (row && row->role() == QAccessible::ListItem) read << row->text(QAccessible::Name);
  }
  QCOMPARE(read, shown);
  QCOMPARE(AccessibleText(Find(&main, "MapInfEdit"), QAccessible::Name),
           QString("Map Information"));
  QCOMPARE(AccessibleText(Find(&main, "UserVal"), QAccessible::Name), QString("User chexum"));
  QCOMPARE(AccessibleText(Find(&settings, "MapsEdit"), QAccessible::Name),
           QString("Maps directory"));
  QCOMPARE(AccessibleText(Find(&network, "PortEdit"), QAccessible::Name), QString("Port"));
  QCOMPARE(AccessibleText(preview, QAccessible::Name), QString("Map Preview"));
  QCOMPARE(AccessibleText(Find(preview, "MapFacts"), QAccessible::Name), QString("Map facts"));
  // The settings fields show their whole path in a tooltip.
  settings.show();
  QCOMPARE(Find(&settings, "Duke3DEdit")->toolTip(), fx.Game());
  settings.hide();
}

void AccessibleTest::buttonsDescribeAndCopyTheirCommand() {
  GameFixture fx;
  fnrx::wtest::ModalWatcher watcher;
  TMain main(fx.SettingsPath());
  QVERIFY(fnrx::wtest::Shown(&main));
  auto* launch = Find<QPushButton>(&main, "StartButt");
  const QString command = main.CommandToolTip(fnrx::Command::kLaunch);
  // Two players: the game's network driver.
  QVERIFY2(command.contains("COMMIT.EXE"), qPrintable(command));
  QCOMPARE(AccessibleText(launch, QAccessible::Description), command);
  QVERIFY(AccessibleText(Find(&main, "SetupButt"), QAccessible::Description).contains("SETUP.EXE"));

  // "Copy command" in the button's context menu puts the command on the clipboard.
  QApplication::clipboard()->clear();
  bool copied = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    for (QAction* action : menu->actions())
      if (action->objectName() == "CopyCommand" && action->text() == "Copy command") {
        copied = true;
        action->trigger();
      }
    menu->close();
  });
  poll.start(10);
  Q_EMIT launch->customContextMenuRequested(QPoint(5, 5));
  poll.stop();
  QVERIFY(copied);
  QCOMPARE(QApplication::clipboard()->text(), command);
}
