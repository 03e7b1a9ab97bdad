// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandLine.h"

#include <cstring>
#include <iterator>
#include <string>

namespace fnrx {

namespace {

// One line per option; Qt's options are those a player of this launcher may want.
constexpr const char kHelp[] =
    "Usage: fnrx32 [OPTION]...\n"
    "A launcher for the DOS game Duke Nukem 3D: sets the players and the alias, starts the\n"
    "game, its setup or its map editor through DOSBox, and keeps notes on user maps.\n"
    "\n"
    "  --print-command launch|setup|build  print the command a button would start\n"
    "  --map-info FILE                     print a map's facts\n"
    "  --map-info --json FILE...           print maps' facts as JSON\n"
    "  --add-maps FILE...                  add maps (.MAP, .zip, .7z, .rar, .tar.*) to the\n"
    "                                      maps folder, checked first; never overwrites\n"
    "  --invite ipx|serial PORT            ask the router to forward a hosted game's port,\n"
    "                                      print the invite, keep it until Ctrl-C\n"
    "  --help                              print this help and exit\n"
    "  --version                           print the version and exit\n"
    "  -platform NAME                      Qt's window system: xcb, wayland or offscreen\n"
    "  -display DISPLAY                    the X display to open (with xcb)\n"
    "  -style NAME                         another look than the Windows one, e.g. fusion\n"
    "\n"
    "The settings are kept in FNRX32.INI beside the program, or in\n"
    "$XDG_CONFIG_HOME/fnrx32/FNRX32.INI (~/.config/fnrx32/) when that folder is not writable.\n";

constexpr const char kVersion[] =
    "fnrx32 " FNRX_VERSION
    "\n"
    "License GPL-3.0-or-later: <https://gnu.org/licenses/gpl.html>\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// Qt's own command-line options (QGuiApplication, QApplication and the X11 platform), with
// and without a value that follows as the next word.
constexpr const char* kQtOptionsWithValue[] = {"platform",
                                               "platformpluginpath",
                                               "platformtheme",
                                               "plugin",
                                               "qwindowgeometry",
                                               "qwindowicon",
                                               "qwindowtitle",
                                               "session",
                                               "style",
                                               "stylesheet",
                                               "display",
                                               "geometry",
                                               "title",
                                               "icon",
                                               "name",
                                               "visual",
                                               "ncols",
                                               "cmap",
                                               "fn",
                                               "font",
                                               "bg",
                                               "background",
                                               "fg",
                                               "foreground",
                                               "btn",
                                               "button",
                                               "im",
                                               "inputstyle"};
constexpr const char* kQtOptionsAlone[] = {"reverse", "widgetcount", "nograb",
                                           "dograb",  "sync",        "testability"};

bool IsOneOf(const std::string& name, const char* const* first, const char* const* last) {
  for (; first != last; ++first)
    if (name == *first) return true;
  return false;
}

}  // namespace

int AnswerEarlyOptions(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  if (argc >= 2 &&
      (std::strcmp(argv[1], "--print-command") == 0 || std::strcmp(argv[1], "--map-info") == 0 ||
       std::strcmp(argv[1], "--add-maps") == 0 || std::strcmp(argv[1], "--invite") == 0))
    return kOpenTheWindow;
  // --help and --version are answered whatever else the line holds; a word the program does
  // not take is reported only when neither is there.
  std::string problem;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      out << kHelp;
      return 0;
    }
    if (arg == "--version") {
      out << kVersion;
      return 0;
    }
    if (!problem.empty()) continue;
    // Qt takes its options with one dash or two, and a value as the next word or after "=".
    std::string name;
    if (arg.size() > 2 && arg.compare(0, 2, "--") == 0)
      name = arg.substr(2);
    else if (arg.size() > 1 && arg[0] == '-')
      name = arg.substr(1);
    if (name.empty()) {
      problem = "unexpected argument '" + arg + "'";
      continue;
    }
    const std::size_t equals = name.find('=');
    const bool inline_value = equals != std::string::npos;
    if (inline_value) name.resize(equals);
    if (IsOneOf(name, std::begin(kQtOptionsWithValue), std::end(kQtOptionsWithValue))) {
      if (inline_value) continue;
      if (i + 1 < argc) {
        ++i;
        continue;
      }
      problem = "option '" + arg + "' needs a value";
      continue;
    }
    if (!inline_value && IsOneOf(name, std::begin(kQtOptionsAlone), std::end(kQtOptionsAlone)))
      continue;
    if (name == "qmljsdebugger") continue;  // Qt's debugger port, always given with "="
    if (arg == "--print-command" || arg == "--map-info" || arg == "--add-maps" ||
        arg == "--invite") {
      problem = "'" + arg + "' must come first";
      continue;
    }
    problem = "unknown option '" + arg + "'";
  }
  if (problem.empty()) return kOpenTheWindow;
  err << "fnrx32: " << problem << "; try 'fnrx32 --help'\n";
  return 2;
}

}  // namespace fnrx
