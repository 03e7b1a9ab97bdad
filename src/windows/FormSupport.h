// SPDX-License-Identifier: GPL-3.0-or-later
// What the launcher's forms share: their fonts, absolute placement of controls, and the
// fixed modal dialog that the settings dialog and the about box are made of.
#pragma once

#include <QDialog>
#include <QFont>
#include <QString>
#include <utility>

class QCloseEvent;
class QKeyEvent;
class QLabel;
class QPushButton;
class QShowEvent;
class QWidget;

namespace fnrx {

// The forms' font: the bitmap "MS Sans Serif" of 8 points (13-pixel cell) when Wine's copy is
// installed and the screen is not scaled; on a scaled screen (device pixel ratio above 1), or
// without it, the outline font Tahoma (Wine's copy), else Liberation Sans or the desktop's
// sans-serif font, at 11 pixels. Chosen once, at the first call.
QFont FormFont();
// The notes memo's font: DejaVu Sans Mono at 12 pixels, which has every glyph of the DOS
// character set (box drawing, blocks, Greek letters), like the DOS screen the notes come from.
QFont MemoFont();

// Gives a control its name and puts it at left, top with the size width x height in its parent.
void Place(QWidget* control, const char* name, int left, int top, int width, int height);
// A new control of type T, made from args (its caption, if any, then its parent), given its
// name and placed as Place does.
template <typename T, typename... Args>
T* AddControl(const char* name, int left, int top, int width, int height, Args&&... args) {
  T* control = new T(std::forward<Args>(args)...);
  Place(control, name, left, top, width, height);
  return control;
}
// A label sized to its caption, at left, top in parent.
QLabel* AddLabel(QWidget* parent, const char* name, const QString& caption, int left, int top);

// A dialog of a fixed size at a fixed screen position, with a title bar but no close box. It
// closes only through its own buttons: Escape does nothing and Enter presses a button only
// while that button has the focus.
// Return, Enter and Escape in a dialog of the launcher's: a focused button takes Enter itself;
// anywhere else these keys do nothing. True when event was one of them (and is taken).
bool SwallowDialogKey(QKeyEvent* event);

class FixedDialog : public QDialog {
 public:
  FixedDialog(QWidget* parent, const char* name, const QString& caption, int client_width,
              int client_height, int left, int top);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
};

// A fixed dialog with Ok and Cancel, as the settings and the network dialog are: FormShow
// fills it each time the program shows it, OkButtClick checks and takes over what was entered
// (complaining about what it cannot take), Cancel closes it and keeps nothing.
class OkCancelDialog : public FixedDialog {
 public:
  using FixedDialog::FixedDialog;

  // Handlers.
  virtual void FormShow() = 0;
  virtual void OkButtClick() = 0;
  void CancelButtClick();

 protected:
  void showEvent(QShowEvent* event) override;
  // Puts the Ok button at (32, top) and the Cancel button at (144, top), Cancel after Ok in
  // the tab order, and makes them call OkButtClick and CancelButtClick, their errors shown.
  // Called after the dialog's fields are made.
  void AddButtons(int top);
  // Shows text in a warning box captioned "Huh?".
  void Complain(const QString& text);

  QPushButton* OkButt = nullptr;
  QPushButton* CancelButt = nullptr;
};

}  // namespace fnrx
