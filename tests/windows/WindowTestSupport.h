// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the window tests: a temporary game installation with a maps directory and a
// settings file, a program starter that records instead of starting, and a watcher that answers
// modal boxes and dialogs while a test waits in their event loops.
#pragma once

#include <QByteArray>
#include <QLabel>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "../support/RecordingStarter.h"
#include "start/ProgramStarter.h"

namespace fnrx::wtest {

// Whole-file access that does not go through the code under test.
void WriteBytes(const QString& path, const QByteArray& bytes);
QByteArray ReadBytes(const QString& path);
// A stand-in program: a shell script with body after its #! line, with the execute bit.
void WriteScript(const QString& path, const QByteArray& body);

// The system's starter watching a start for the given seconds; handed to a window's launcher
// (Launcher::UseStarter) in place of its own.
using WatchingStarter = fnrx::SystemStarter;

// Records every program start instead of starting anything; handed to the window's launcher.
using RecordingStarter = fnrx::test::RecordingStarter;

// In a temporary directory:
//   game/   USER.CON (1000 bytes), GAME.CON (2000), DEFS.CON (300), COMMIT.DAT, DUKE3D.CFG,
//           DUKE3D.EXE, COMMIT.EXE, SETUP.EXE, BUILD.EXE
//   maps/   A.MAP (111 bytes) with notes A.TXT, B.MAP (222 bytes) without notes
//   empty/  no maps
//   FNRX32.INI naming game/ and maps/, alias "Duke", 2 players.
// The current directory is restored on destruction.
class GameFixture {
 public:
  GameFixture();
  ~GameFixture();
  GameFixture(const GameFixture&) = delete;
  GameFixture& operator=(const GameFixture&) = delete;

  // Directories end with a separator.
  QString Root() const { return root_ + "/"; }
  QString Game() const { return root_ + "/game/"; }
  QString Maps() const { return root_ + "/maps/"; }
  QString Empty() const { return root_ + "/empty/"; }
  QString SettingsFile() const { return root_ + "/FNRX32.INI"; }
  std::string SettingsPath() const { return SettingsFile().toStdString(); }

  // Rewrites the settings file with these four values.
  void WriteSettings(const QString& game, const QString& maps, const QByteArray& alias,
                     const QByteArray& num_players);

 private:
  QTemporaryDir dir_;
  QString root_;
  QString saved_cwd_;
};

// Answers what shows up modally while a test waits: message boxes are recorded and dismissed
// with OK (or the button answer picks); any other modal dialog is handed once to on_dialog.
class ModalWatcher : public QObject {
 public:
  struct Box {
    QString title, text;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    bool has_parent;
    QString shown;  // the text as the box draws it (see ShownText)
    QString name;   // the box's object name
  };
  ModalWatcher();
  std::vector<Box> boxes;
  std::function<void(QWidget*)> on_dialog;
  // The button a message box is answered with; OK when not set.
  std::function<QMessageBox::StandardButton(QMessageBox*)> answer;

 private:
  void Poll();
  QTimer timer_;
  QWidget* handled_ = nullptr;
};

// The child of window with the object name name (nullptr when there is none).
template <class T = QWidget>
T* Find(QWidget* window, const char* name) {
  return window->findChild<T*>(QString::fromUtf8(name));
}

// The text a label draws: its text itself when it is taken as plain text, what the markup
// leaves when the label reads it as markup (an image becomes U+FFFC).
QString ShownText(const QLabel* label);

// Shows w and waits until it is on the screen; false when it did not get there.
bool Shown(QWidget* w);

}  // namespace fnrx::wtest
