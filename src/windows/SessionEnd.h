// SPDX-License-Identifier: GPL-3.0-or-later
// The end of the desktop session reaches the program as SIGTERM or SIGHUP, Ctrl-C in its
// terminal as SIGINT. Each is turned into an ordinary event of the GUI thread, so that the
// program ends through the same shut-down as when its window is closed.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace fnrx {

class SessionEnd : public QObject {
  Q_OBJECT

 public:
  // Catches SIGTERM, SIGHUP and SIGINT from now on; only one instance may exist at a time.
  explicit SessionEnd(QObject* parent = nullptr);
  // Gives the signals their earlier handling back.
  ~SessionEnd() override;
  SessionEnd(const SessionEnd&) = delete;
  SessionEnd& operator=(const SessionEnd&) = delete;

  // True once a signal has arrived. A signal that the event loop has not delivered yet counts
  // too, and is then taken here without Requested being emitted for it.
  bool Received();

 Q_SIGNALS:
  // Emitted by the event loop after one or more signals arrived.
  void Requested();

 private:
  void Drain(bool notify);

  QSocketNotifier* notifier_ = nullptr;
  bool received_ = false;
};

}  // namespace fnrx
