// SPDX-License-Identifier: GPL-3.0-or-later
#include "ErrorGuard.h"

#include <QMessageBox>
#include <QString>

#include "launcher/ErrorText.h"

namespace fnrx {

void ShowErrorBox(const std::string& message) {
  // No parent: the box belongs to the application, not to one window, and keeps all of them
  // disabled until it is dismissed.
  QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kAppTitle),
                  QString::fromStdString(ErrorDisplayText(message)), QMessageBox::Ok);
  box.setObjectName(QStringLiteral("ErrorBox"));
  // File names and programs' words are shown as they are, never read as markup.
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

}  // namespace fnrx
