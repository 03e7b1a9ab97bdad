// SPDX-License-Identifier: GPL-3.0-or-later
// A main view for tests: it holds the controls' states as the window would, runs the controls'
// own handlers inside the program's changes as the window does, and offers the user's actions.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "launcher/FileListBox.h"
#include "launcher/Launcher.h"
#include "launcher/MainView.h"
#include "os/Paths.h"

namespace fnrx::test {

class FakeMainView : public MainView {
 public:
  // The map list starts on the directory that is current now, as when the window is built.
  FakeMainView() : list_(GetCurrentDir()) {}

  // The launcher whose handlers the controls run (NumPlayerClick, NameFieldChange).
  void Attach(Launcher* launcher) { launcher_ = launcher; }

  // MainView.
  int NumPlayerIndex() const override { return num_player_index_; }
  void SelectNumPlayer(int index) override {
    const int entry = index > 7 ? 7 : (index < 0 ? -1 : index);
    if (entry == num_player_index_) return;
    num_player_index_ = entry;
    if (launcher_) launcher_->NumPlayerClick();
  }
  std::string NameFieldText() const override { return name_field_; }
  void SetNameFieldText(const std::string& text) override {
    if (text == name_field_) return;
    name_field_ = text;
    if (launcher_) launcher_->NameFieldChange();
  }
  bool UserMapChecked() const override { return user_map_checked_; }
  void ClearAndDisableUserMap() override {
    SetUserMapChecked(false);
    user_map_enabled_ = false;
  }
  std::string MemoText() const override { return memo_; }
  void SetMemoText(const std::string& text) override { memo_ = text; }
  void SetValueCaption(ValueLabel label, const std::string& caption) override {
    captions_[static_cast<int>(label)] = caption;
  }
  void DisableBuildButton() override { build_enabled_ = false; }
  FileListBox& MapList() override { return list_; }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }

  // The messages shown to the player, in order.
  std::vector<std::string> messages;

  // The user's actions.
  void UserClickNumPlayer(int index) { SelectNumPlayer(index); }
  // Typing into the alias field: capitals, at most 10 characters.
  void UserTypeAlias(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    SetNameFieldText(text.substr(0, 10));
  }
  void UserClickUserMap() { SetUserMapChecked(!user_map_checked_); }
  void UserTypeMemo(const std::string& text) { memo_ = text; }

  // What the window shows.
  std::string Caption(ValueLabel label) const { return captions_[static_cast<int>(label)]; }
  bool UserMapEnabled() const { return user_map_enabled_; }
  bool BuildEnabled() const { return build_enabled_; }
  bool MapListEnabled() const { return map_list_enabled_; }
  bool MemoEnabled() const { return memo_enabled_; }
  bool MapValVisible() const { return map_val_visible_; }

 private:
  void SetUserMapChecked(bool checked) {
    if (checked == user_map_checked_) return;
    user_map_checked_ = checked;
    // The check box's click handler: the enabling rule of the map controls.
    map_list_enabled_ = checked;
    build_enabled_ = checked;
    memo_enabled_ = checked;
    map_val_visible_ = checked;
  }

  Launcher* launcher_ = nullptr;
  FileListBox list_;
  int num_player_index_ = 0;  // "Single" at design
  std::string name_field_;
  bool user_map_checked_ = true;
  bool user_map_enabled_ = true;
  bool build_enabled_ = true;
  bool map_list_enabled_ = true;
  bool memo_enabled_ = true;
  bool map_val_visible_ = true;
  std::string memo_;
  std::string captions_[4];
};

}  // namespace fnrx::test
