// SPDX-License-Identifier: GPL-3.0-or-later
#include "launcher/ErrorText.h"

namespace fnrx {

std::string ErrorDisplayText(const std::string& message) {
  // Compared as unsigned bytes, so that characters above 0x7F count as sorting after ".".
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

}  // namespace fnrx
