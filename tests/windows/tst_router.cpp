// SPDX-License-Identifier: GPL-3.0-or-later
// The router's answer in the windows: a hosted Launch starts at once and the note with the
// router's answer (or the plain message why not) comes by itself while the window goes on; the
// network dialog's invite line, its Copy button and a pasted invite; and a join's question when
// the host's launcher does not answer.
#include "tst_router.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "../support/FakeRouter.h"
#include "../support/Loopback.h"
#include "../support/MapWriter.h"
#include "../support/NetworkChoices.h"
#include "WindowTestSupport.h"
#include "launcher/NetGameExchange.h"
#include "windows/Netu4.h"
#include "windows/RouterNote.h"
#include "windows/fnrx32u1.h"

using fnrx::test::Choice;
using fnrx::wtest::Find;
using fnrx::wtest::GameFixture;
using fnrx::wtest::ModalWatcher;
using fnrx::wtest::ReadBytes;
using fnrx::wtest::WriteBytes;

namespace {

void Click(QAbstractButton* button) {
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

// A game whose COMMIT.EXE is a DOS program playing an IPX game.
void WriteIpxGame(const GameFixture& fx) {
  QByteArray mz(64, '\0');
  mz[0] = 'M';
  mz[1] = 'Z';
  mz[0x18] = 0x1C;
  WriteBytes(fx.Game() + "COMMIT.EXE", mz);
  WriteBytes(fx.Game() + "COMMIT.DAT", "[Commit]\r\nCOMMTYPE = 3\r\nNUMPLAYERS = 1\r\n");
}

fnrx::PortMappingConfig RouterAt(unsigned natpmp_port, const std::string& upnp_url) {
  fnrx::PortMappingConfig config;
  config.natpmp_gateway = "127.0.0.1";
  config.natpmp_port = natpmp_port;
  config.upnp_root_url = upnp_url;
  config.use_upnp = !upnp_url.empty();
  return config;
}

fnrx::RouterNote* NoteOf(TMain& main) {
  return main.findChild<fnrx::RouterNote*>(QStringLiteral("RouterNote"));
}

QString NoteText(TMain& main) {
  fnrx::RouterNote* note = NoteOf(main);
  if (!note || !note->isVisible()) return QString();
  return Find<QLabel>(note, "RouterText")->text();
}

// A hosted Launch on this machine with the router at config; the window is shown.
struct HostRig {
  GameFixture fx;
  fnrx::wtest::RecordingStarter starter;
  ModalWatcher boxes;
  TMain main{fx.SettingsPath()};

  explicit HostRig(const fnrx::PortMappingConfig& config) {
    WriteIpxGame(fx);
    // The selected map is one the host's exchange can hand over.
    const std::string map = fnrx::test::SmallMap(1, 'a');
    WriteBytes(fx.Maps() + "A.MAP", QByteArray(map.data(), static_cast<int>(map.size())));
    main.Logic().UseStarter(starter);
    main.Logic().UseRouter(config);
    // Double: the multiplayer driver.
    main.SelectNumPlayer(1);
    fnrx::DosNetworkChoice host =
        Choice(fnrx::DosNetworkMode::kHost, "", fnrx::test::FreePort(SOCK_DGRAM));
    main.Logic().SetNetwork(host);
  }
};

}  // namespace

// A router that takes the questions and says nothing: the game starts at once, the window
// goes on working, and the plain message comes when the launcher's own deadline ends the
// question (what the player is told names the protocols, the port and this machine's address).
void RouterTest::hostedLaunchTellsASilentRouterWhileTheWindowAnswers() {
  fnrx::test::FakeNatPmpGateway gateway;
  gateway.Respond([](const std::string&) { return std::vector<std::string>{}; });
  unsigned upnp_port = 0;
  const int upnp = fnrx::test::ListenLoopback(&upnp_port);  // takes connections, never answers
  QVERIFY(upnp >= 0);
  HostRig rig(
      RouterAt(gateway.Port(), "http://127.0.0.1:" + std::to_string(upnp_port) + "/rootDesc.xml"));
  QVERIFY(fnrx::wtest::Shown(&rig.main));
  const unsigned port = rig.main.Logic().Network().port;

  int ticks = 0;
  QTimer ticker;
  connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
  ticker.start(10);
  QTest::mouseClick(Find(&rig.main, "StartButt"), Qt::LeftButton);
  // Started without waiting for the router.
  QCOMPARE(rig.starter.calls.size(), 1u);
  QVERIFY(NoteText(rig.main).isEmpty());
  // While the router is silent the window answers: its timers run and a click takes effect.
  QTRY_VERIFY(ticks > 5);
  QVERIFY(!gateway.Requests().empty());
  QVERIFY(NoteText(rig.main).isEmpty());
  QTRY_VERIFY_WITH_TIMEOUT(!NoteText(rig.main).isEmpty(), 20000);
  const QString text = NoteText(rig.main);
  QVERIFY2(text.contains("did not answer"), qPrintable(text));
  QVERIFY2(text.contains(QString("Forward UDP and TCP port %1 to 127.0.0.1 by hand").arg(port)),
           qPrintable(text));
  QVERIFY(!Find<QLineEdit>(NoteOf(rig.main), "InviteEdit")->isVisible());
  QCOMPARE(rig.boxes.boxes.size(), 0u);
  rig.main.FormDestroy();
  ::close(upnp);
}

// Nothing takes NAT-PMP's datagrams and no UPnP router is there: told as plainly.
void RouterTest::hostedLaunchWithoutRouterServiceShowsWhatToForward() {
  const unsigned closed_udp = fnrx::test::FreePort(SOCK_DGRAM);
  const unsigned closed_tcp = fnrx::test::FreePort(SOCK_STREAM);
  HostRig rig(
      RouterAt(closed_udp, "http://127.0.0.1:" + std::to_string(closed_tcp) + "/rootDesc.xml"));
  QVERIFY(fnrx::wtest::Shown(&rig.main));
  QTest::mouseClick(Find(&rig.main, "StartButt"), Qt::LeftButton);
  QCOMPARE(rig.starter.calls.size(), 1u);
  QTRY_VERIFY_WITH_TIMEOUT(!NoteText(rig.main).isEmpty(), 20000);
  QVERIFY2(NoteText(rig.main).contains("by hand"), qPrintable(NoteText(rig.main)));
  rig.main.FormDestroy();
}

// Hosting with a router that answers: the dialog shows the invite with the port field's port,
// Copy puts it on the clipboard, and pasted into a join field it fills address and port. The
// box's "no" is kept in the dialog's file.
void RouterTest::networkDialogShowsTheInviteAndAPasteFillsTheJoin() {
  fnrx::test::FakeNatPmpGateway gateway;
  GameFixture fx;
  TMain main(fx.SettingsPath());
  main.Logic().UseRouter(RouterAt(gateway.Port(), ""));
  TNetwork dialog(main.Logic(), &main);
  dialog.show();
  auto* router_check = Find<QCheckBox>(&dialog, "RouterCheck");
  QVERIFY(router_check->isChecked());
  QVERIFY(!router_check->isEnabled());  // only for hosting
  Click(Find<QRadioButton>(&dialog, "HostRadio"));
  QVERIFY(router_check->isEnabled());
  auto* port = Find<QLineEdit>(&dialog, "PortEdit");
  QCOMPARE(port->text(), QString("21300"));
  auto* invite = Find<QLineEdit>(&dialog, "InviteEdit");
  QTRY_COMPARE_WITH_TIMEOUT(invite->text(), QString("Join my game at 203.0.113.2:21300"), 20000);
  // Nothing was forwarded for the invite shown before hosting.
  QVERIFY(gateway.Mappings().empty());
  port->setText("4000");
  QCOMPARE(invite->text(), QString("Join my game at 203.0.113.2:4000"));
  QTest::mouseClick(Find(&dialog, "CopyButt"), Qt::LeftButton);
  QCOMPARE(QApplication::clipboard()->text(), QString("Join my game at 203.0.113.2:4000"));

  Click(Find<QRadioButton>(&dialog, "JoinRadio"));
  auto* address = Find<QLineEdit>(&dialog, "AddressEdit");
  address->clear();
  address->setFocus();
  address->paste();
  QCOMPARE(address->text(), QString("203.0.113.2"));
  QCOMPARE(port->text(), QString("4000"));
  // Typed by hand, "host:port" is split when Ok takes it.
  address->clear();
  QTest::keyClicks(address, "198.51.100.9:2130");
  QCOMPARE(address->text(), QString("198.51.100.9:2130"));
  QTest::mouseClick(Find(&dialog, "OkButt"), Qt::LeftButton);
  QCOMPARE(main.Logic().Network(), Choice(fnrx::DosNetworkMode::kJoin, "198.51.100.9", 2130));
  dialog.show();
  Click(Find<QRadioButton>(&dialog, "HostRadio"));
  Click(router_check);
  QVERIFY(!router_check->isChecked());
  QTest::mouseClick(Find(&dialog, "OkButt"), Qt::LeftButton);
  QVERIFY(!main.Logic().Network().open_router_port);
  dialog.SaveChoice();
  QCOMPARE(ReadBytes(fx.Root() + "FNRX32NET.INI"),
           QByteArray("HOST\r\n198.51.100.9\r\n2130\r\nNOROUTER\r\n"));
  main.FormDestroy();
}

// The host's tunnel would answer but nothing takes TCP at its port (its router forwards only
// UDP): before any file step the joining player is asked, the box names the missing TCP port,
// and Cancel starts and changes nothing.
void RouterTest::joinAsksWhenTheHostsLauncherIsSilentAndCancelStartsNothing() {
  GameFixture fx;
  WriteBytes(fx.Game() + "COMMIT.EXE", "#!/bin/sh\n");
  QFile::setPermissions(fx.Game() + "COMMIT.EXE",
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  WriteBytes(fx.Game() + "COMMIT.DAT", "[Commit]\r\nCOMMTYPE = 3\r\nNUMPLAYERS = 1\r\n");
  const QByteArray dat = ReadBytes(fx.Game() + "COMMIT.DAT");
  const unsigned port = fnrx::test::FreePort(SOCK_STREAM);  // nothing listens there
  fnrx::wtest::RecordingStarter starter;
  ModalWatcher boxes;
  boxes.answer = [](QMessageBox*) { return QMessageBox::Cancel; };
  TMain main(fx.SettingsPath());
  QVERIFY(fnrx::wtest::Shown(&main));
  main.Logic().UseStarter(starter);
  main.SelectNumPlayer(1);
  main.Logic().SetNetwork(Choice(fnrx::DosNetworkMode::kJoin, "127.0.0.1", port));
  QTest::mouseClick(Find(&main, "StartButt"), Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!boxes.boxes.empty(), 30000);
  QTRY_VERIFY_WITH_TIMEOUT(!main.Logic().LaunchPending(), 30000);
  QCOMPARE(boxes.boxes.size(), 1u);
  QCOMPARE(boxes.boxes[0].name, QString("GoOnBox"));
  QVERIFY2(boxes.boxes[0].text.contains(
               QString("did not answer on TCP port %1. If the host uses this launcher, it must "
                       "forward TCP %1 too.")
                   .arg(port)),
           qPrintable(boxes.boxes[0].text));
  QVERIFY(starter.calls.empty());
  QCOMPARE(ReadBytes(fx.Game() + "COMMIT.DAT"), dat);

  // Going on plays the player's own choice, as before.
  boxes.answer = nullptr;
  QTest::mouseClick(Find(&main, "StartButt"), Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(starter.calls.size() == 1u, 30000);
  QCOMPARE(boxes.boxes.size(), 2u);
  main.FormDestroy();
}
