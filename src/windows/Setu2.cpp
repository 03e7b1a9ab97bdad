// SPDX-License-Identifier: GPL-3.0-or-later
#include "Setu2.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <string>
#include <utility>

#include "launcher/GameSearch.h"
#include "os/Paths.h"
#include "os/UserDirs.h"

namespace {

// The entry's text as a directory path ending with a separator; an empty entry stays empty.
// What the player did not edit keeps the bytes it was shown from; a leading "~" is the home
// folder, as in a shell.
std::string DirectoryEntry(const QLineEdit* edit, const fnrx::ShownBytes& shown) {
  std::string path = fnrx::ExpandHome(shown.BytesOf(edit->text()), fnrx::UserHome());
  if (!path.empty() && path.back() != fnrx::kPathSep) path += fnrx::kPathSep;
  return path;
}

// An empty entry names no directory (it must not come to mean the file system's root).
bool IsDirectory(const std::string& path) {
  return !path.empty() && fnrx::DirectoryExists(path);
}

}  // namespace

TSettings::TSettings(fnrx::Launcher& launcher, QWidget* parent)
    : OkCancelDialog(parent, "Settings", QStringLiteral("Settings"), 241, 159, 312, 206),
      launcher_(launcher) {
  fnrx::AddLabel(this, "Duke3DLabel", QStringLiteral("Duke Nukem 3D directory:"), 16, 8);
  Duke3DEdit = fnrx::AddControl<QLineEdit>("Duke3DEdit", 32, 24, 185, 21, this);
  fnrx::AddLabel(this, "MapsLabel", QStringLiteral("Maps directory:"), 16, 56);
  MapsEdit = fnrx::AddControl<QLineEdit>("MapsEdit", 32, 72, 185, 21, this);
  AddButtons(120);

  setTabOrder(Duke3DEdit, MapsEdit);
  setTabOrder(MapsEdit, OkButt);

  // The fields are narrower than most paths: the whole path is in their tooltips, and a
  // screen reader names each field by its label.
  for (QLineEdit* edit : {Duke3DEdit, MapsEdit})
    connect(edit, &QLineEdit::textChanged, edit, [edit](const QString& text) {
      edit->setToolTip(text);
      edit->setAccessibleDescription(text);
    });
  Duke3DEdit->setAccessibleName(QStringLiteral("Duke Nukem 3D directory"));
  MapsEdit->setAccessibleName(QStringLiteral("Maps directory"));
  if (auto* label = findChild<QLabel*>(QStringLiteral("Duke3DLabel"))) label->setBuddy(Duke3DEdit);
  if (auto* label = findChild<QLabel*>(QStringLiteral("MapsLabel"))) label->setBuddy(MapsEdit);
}

void TSettings::ProposeDirectories(const std::string& game_dir, const std::string& maps_dir) {
  proposed_game_dir_ = game_dir;
  proposed_maps_dir_ = maps_dir;
}

void TSettings::FormShow() {
  const fnrx::LauncherState& state = launcher_.State();
  // Paths are the file system's bytes, which need not be UTF-8: the fields show them as text,
  // and the bytes the player leaves alone go back unchanged.
  std::string duke3d_dir = state.Duke3DDir;
  std::string maps_dir = state.MapsDir;
  if (!proposed_game_dir_.empty()) {
    duke3d_dir = std::exchange(proposed_game_dir_, std::string());
    if (!proposed_maps_dir_.empty()) maps_dir = std::exchange(proposed_maps_dir_, std::string());
  }
  duke3d_shown_ = fnrx::ShownBytes(duke3d_dir, fnrx::ShownBytes::Encoding::kFileSystem);
  maps_shown_ = fnrx::ShownBytes(maps_dir, fnrx::ShownBytes::Encoding::kFileSystem);
  Duke3DEdit->setText(duke3d_shown_.Text());
  MapsEdit->setText(maps_shown_.Text());
}

void TSettings::OkButtClick() {
  const std::string duke3d_dir = DirectoryEntry(Duke3DEdit, duke3d_shown_);
  const std::string maps_dir = DirectoryEntry(MapsEdit, maps_shown_);
  if (!IsDirectory(duke3d_dir)) {
    Complain(QStringLiteral("The Duke Nukem 3D directory is invalid."));
    return;
  }
  if (!IsDirectory(maps_dir)) {
    Complain(QStringLiteral("The Maps directory is invalid."));
    return;
  }
  fnrx::LauncherState& state = launcher_.State();
  state.Duke3DDir = duke3d_dir;
  state.MapsDir = maps_dir;
  // An error here leaves the dialog open with the new directories already taken over.
  launcher_.PointMapListAtMapsDir();
  reject();
}
