// SPDX-License-Identifier: GPL-3.0-or-later
#include "dosfiles/DosNames.h"

namespace fnrx {

bool IsDosDeviceName(const std::string& name) {
  const std::size_t sep = name.find_last_of("/\\:");
  const std::size_t begin = sep == std::string::npos ? 0 : sep + 1;
  const std::size_t dot = name.find('.', begin);
  std::string stem = name.substr(begin, dot == std::string::npos ? std::string::npos : dot - begin);
  // DOS drops trailing blanks of a name's parts.
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  static const char* const kDevices[] = {"CON",    "NUL",     "AUX",     "PRN",
                                         "CLOCK$", "CONFIG$", "EMMXXXX0"};
  for (const char* device : kDevices)
    if (stem == device) return true;
  return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
         stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace fnrx
