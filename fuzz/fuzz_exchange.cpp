// SPDX-License-Identifier: GPL-3.0-or-later
// What a peer's launcher sends (the game description) and how names are quoted for a terminal,
// on arbitrary bytes.
//
// Properties:
// - A description is either refused with a reason, leaving the result as it was, or read into
//   one whose map name is a DOS map name and not a DOS device's; written again, it reads back
//   the same.
// - The bytes quoted for the shell hold no control character (C0, DEL, C1 in UTF-8) and no line
//   break, and a plain reading of the shell's quoting rules gives the bytes back.
// - The bytes shown as a name or as text hold no control character but LF and TAB.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "dosfiles/DosNames.h"
#include "maps/MapFactsText.h"
#include "netplay/GameExchange.h"

namespace {

bool HoldsControl(const std::string& s, bool allow_lf_tab) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (allow_lf_tab && (c == '\n' || c == '\t')) continue;
    if (c < 0x20 || c == 0x7f) return true;
    if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(s[i + 1]) < 0xa0)
      return true;
  }
  return false;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The word as bash reads it: bare, '...' (with '\'' for a quote), or $'...' with its escapes.
bool Unquote(const std::string& w, std::string* out) {
  out->clear();
  if (w.compare(0, 2, "$'") == 0) {
    if (w.size() < 3 || w.back() != '\'') return false;
    for (std::size_t i = 2; i + 1 < w.size(); ++i) {
      if (w[i] != '\\') {
        if (w[i] == '\'') return false;
        *out += w[i];
        continue;
      }
      if (++i + 1 >= w.size()) return false;
      switch (w[i]) {
        case '\\':
          *out += '\\';
          break;
        case '\'':
          *out += '\'';
          break;
        case 'e':
          *out += '\x1b';
          break;
        case 'a':
          *out += '\a';
          break;
        case 'b':
          *out += '\b';
          break;
        case 'f':
          *out += '\f';
          break;
        case 'n':
          *out += '\n';
          break;
        case 'r':
          *out += '\r';
          break;
        case 't':
          *out += '\t';
          break;
        case 'v':
          *out += '\v';
          break;
        case 'x': {
          if (i + 3 >= w.size()) return false;
          const int hi = HexValue(w[i + 1]), lo = HexValue(w[i + 2]);
          if (hi < 0 || lo < 0) return false;
          *out += static_cast<char>(hi * 16 + lo);
          i += 2;
          break;
        }
        default:
          return false;
      }
    }
    return true;
  }
  if (!w.empty() && w[0] == '\'') {
    std::size_t i = 0;
    while (i < w.size()) {
      if (w[i] != '\'') return false;
      const std::size_t end = w.find('\'', i + 1);
      if (end == std::string::npos) return false;
      out->append(w, i + 1, end - i - 1);
      i = end + 1;
      if (i < w.size()) {
        if (w.compare(i, 2, "\\'") != 0) return false;
        *out += '\'';
        i += 2;
      }
    }
    return true;
  }
  for (char c : w)
    if (c == '\'' || c == '\\' || c == '$' || c == ' ' || c == '"') return false;
  *out = w;
  return !w.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  fnrx::GameDescription d;
  d.map_name = "KEPT.MAP";
  const std::string why = fnrx::ParseDescription(bytes, &d);
  if (!why.empty()) {
    FNRX_CHECK(d.map_name == "KEPT.MAP" && d.map.size == 0, why);
  } else {
    FNRX_CHECK(d.map_name.empty() || fnrx::IsValidDosMapName(d.map_name), d.map_name);
    FNRX_CHECK(!fnrx::IsDosDeviceName(d.map_name), d.map_name);
    fnrx::GameDescription again;
    FNRX_CHECK(fnrx::ParseDescription(fnrx::DescriptionDocument(d), &again).empty(), bytes);
    FNRX_CHECK(again == d, bytes);
  }

  const std::string quoted = fnrx::ShellQuote(bytes);
  FNRX_CHECK(!HoldsControl(quoted, false), quoted);
  std::string back;
  FNRX_CHECK(bytes.empty() ? quoted == "''" : Unquote(quoted, &back) && back == bytes, quoted);
  FNRX_CHECK(!HoldsControl(fnrx::ShownName(bytes), false), bytes);
  FNRX_CHECK(!HoldsControl(fnrx::ShownText(bytes), true), bytes);
  return 0;
}
