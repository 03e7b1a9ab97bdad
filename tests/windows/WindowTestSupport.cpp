// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <stdexcept>

#include "start/RunWatch.h"

namespace fnrx::wtest {

void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
    throw std::runtime_error("cannot write " + path.toStdString());
}

void WriteScript(const QString& path, const QByteArray& body) {
  WriteBytes(path, "#!/bin/sh\n" + body);
  QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QByteArray ReadBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error("cannot read " + path.toStdString());
  return file.readAll();
}

GameFixture::GameFixture() : saved_cwd_(QDir::currentPath()) {
  if (!dir_.isValid()) throw std::runtime_error("no temporary directory");
  root_ = QDir(dir_.path()).canonicalPath();
  QDir root(root_);
  for (const char* sub : {"game", "maps", "empty"}) root.mkdir(QString::fromUtf8(sub));
  WriteBytes(Game() + "USER.CON", QByteArray(1000, 'u'));
  WriteBytes(Game() + "GAME.CON", QByteArray(2000, 'g'));
  WriteBytes(Game() + "DEFS.CON", QByteArray(300, 'd'));
  WriteBytes(Game() + "COMMIT.DAT", "NUMPLAYERS = 1\r\nSOCKETNUMBER = 34889\r\n");
  WriteBytes(Game() + "DUKE3D.CFG",
             "[Comm Setup]\r\nNumberPlayers = 1\r\nPlayerName = \"OLD\"\r\n");
  for (const char* program : {"DUKE3D.EXE", "COMMIT.EXE", "SETUP.EXE", "BUILD.EXE"})
    WriteBytes(Game() + program, "#!/bin/sh\n");
  WriteBytes(Maps() + "A.MAP", QByteArray(111, 'a'));
  WriteBytes(Maps() + "A.TXT", "Alpha\r\nnotes");
  WriteBytes(Maps() + "B.MAP", QByteArray(222, 'b'));
  WriteSettings(Game(), Maps(), "Duke", "2");
}

GameFixture::~GameFixture() {
  QDir::setCurrent(saved_cwd_);
}

void GameFixture::WriteSettings(const QString& game, const QString& maps, const QByteArray& alias,
                                const QByteArray& num_players) {
  WriteBytes(SettingsFile(), game.toUtf8() + "\r\n" + maps.toUtf8() + "\r\n" + alias + "\r\n" +
                                 num_players + "\r\n");
}

ModalWatcher::ModalWatcher() {
  timer_.setInterval(5);
  QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
  timer_.start();
}

void ModalWatcher::Poll() {
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal) {
    handled_ = nullptr;
    return;
  }
  if (auto* box = qobject_cast<QMessageBox*>(modal)) {
    if (!box->isVisible()) return;
    const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    boxes.push_back({box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                     box->parentWidget() != nullptr, label ? ShownText(label) : QString(),
                     box->objectName()});
    QAbstractButton* button = box->button(answer ? answer(box) : QMessageBox::Ok);
    button ? button->click() : box->reject();
    return;
  }
  if (modal != handled_ && on_dialog && modal->isVisible()) {
    handled_ = modal;
    on_dialog(modal);
  }
}

QString ShownText(const QLabel* label) {
  switch (label->textFormat()) {
    case Qt::PlainText:
      return label->text();
    case Qt::MarkdownText: {
      QTextDocument document;
      document.setMarkdown(label->text());
      return document.toPlainText();
    }
    case Qt::AutoText:
      if (!Qt::mightBeRichText(label->text())) return label->text();
      break;
    case Qt::RichText:
      break;
  }
  return QTextDocumentFragment::fromHtml(label->text()).toPlainText();
}

bool Shown(QWidget* w) {
  w->show();
  return QTest::qWaitForWindowExposed(w);
}

}  // namespace fnrx::wtest
