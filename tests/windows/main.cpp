// SPDX-License-Identifier: GPL-3.0-or-later
// Runs one Qt Test suite of the windows, named by the first argument (all when none is given);
// the remaining arguments go to Qt Test.
#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "tst_accessible.h"
#include "tst_addmaps.h"
#include "tst_dialogs.h"
#include "tst_errorguard.h"
#include "tst_firststart.h"
#include "tst_fnrx32u1.h"
#include "tst_look.h"
#include "tst_mappreview.h"
#include "tst_network.h"
#include "tst_plaintext.h"
#include "tst_router.h"
#include "tst_scale.h"
#include "tst_startwatch.h"
#include "windows/AppStart.h"

int main(int argc, char* argv[]) {
  // The windows are tested in the look the program gives them.
  const auto app = fnrx::MakeApplication(argc, argv);
  // The launcher's record of what it has out goes to a state folder of the run's own.
  QTemporaryDir state;
  qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
  std::vector<std::pair<const char*, std::function<std::unique_ptr<QObject>()>>> suites = {
      {"TMainTest", [] { return std::make_unique<TMainTest>(); }},
      {"TSettingsTest", [] { return std::make_unique<TSettingsTest>(); }},
      {"TAboutTest", [] { return std::make_unique<TAboutTest>(); }},
      {"TNetworkTest", [] { return std::make_unique<TNetworkTest>(); }},
      {"RouterTest", [] { return std::make_unique<RouterTest>(); }},
      {"ErrorGuardTest", [] { return std::make_unique<ErrorGuardTest>(); }},
      {"SessionEndTest", [] { return std::make_unique<SessionEndTest>(); }},
      {"ScaleTest", [] { return std::make_unique<ScaleTest>(); }},
      {"StyleTest", [] { return std::make_unique<StyleTest>(); }},
      {"StartWatchTest", [] { return std::make_unique<StartWatchTest>(); }},
      {"PlainTextTest", [] { return std::make_unique<PlainTextTest>(); }},
      {"MapPreviewTest", [] { return std::make_unique<MapPreviewTest>(); }},
      {"FirstStartTest", [] { return std::make_unique<FirstStartTest>(); }},
      {"LookTest", [] { return std::make_unique<LookTest>(); }},
      {"AddMapsTest", [] { return std::make_unique<AddMapsTest>(); }},
      {"AccessibleTest", [] { return std::make_unique<AccessibleTest>(); }},
  };
  const char* wanted = argc > 1 && argv[1][0] != '-' ? argv[1] : nullptr;
  std::vector<char*> args(argv, argv + argc);
  if (wanted) args.erase(args.begin() + 1);

  int status = 0;
  bool found = false;
  for (auto& [name, make] : suites) {
    if (wanted && std::strcmp(wanted, name) != 0) continue;
    found = true;
    std::unique_ptr<QObject> suite = make();
    status |= QTest::qExec(suite.get(), static_cast<int>(args.size()), args.data());
  }
  return found ? status : 2;
}
