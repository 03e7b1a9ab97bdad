// SPDX-License-Identifier: GPL-3.0-or-later
#include "maps/MapFactsText.h"

#include <cstdio>

namespace fnrx {

namespace {

const char* KindName(MapKind kind) {
  switch (kind) {
    case MapKind::kMap:
      return "map";
    case MapKind::kOlderVersion:
      return "older_version";
    case MapKind::kOtherGame:
      return "other_game";
    case MapKind::kDamaged:
      return "damaged";
    case MapKind::kUnreadable:
      break;
  }
  return "unreadable";
}

// The length of the valid UTF-8 sequence at s[i], or 0 when none starts there.
std::size_t Utf8Length(const std::string& s, std::size_t i) {
  const auto b = [&s](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xbf;
  if (c >= 0xc2 && c <= 0xdf) {
    len = 2;
  } else if (c >= 0xe0 && c <= 0xef) {
    len = 3;
    if (c == 0xe0) lo = 0xa0;  // no overlong forms
    if (c == 0xed) hi = 0x9f;  // no surrogates
  } else if (c >= 0xf0 && c <= 0xf4) {
    len = 4;
    if (c == 0xf0) lo = 0x90;
    if (c == 0xf4) hi = 0x8f;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (s.size() - i < len) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < len; ++k) {
    if (b(i + k) < 0x80 || b(i + k) > 0xbf) return 0;
  }
  return len;
}

std::string Plural(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

void Field(std::string* out, const char* name, const std::string& value, bool last = false) {
  *out += "\"";
  *out += name;
  *out += "\": ";
  *out += value;
  if (!last) *out += ", ";
}

std::string Num(long long n) {
  return std::to_string(n);
}
std::string Bool(bool b) {
  return b ? "true" : "false";
}

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace

bool IsValidUtf8(const std::string& bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t len = Utf8Length(bytes, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string JsonString(const std::string& bytes) {
  std::string out = "\"";
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t len = Utf8Length(bytes, i);
    if (len == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    if (len > 1) {
      out.append(bytes, i, len);
      i += len;
      continue;
    }
    const auto c = static_cast<unsigned char>(bytes[i++]);
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += "\"";
  return out;
}

namespace {

// A byte or character a terminal may act on rather than show: C0 controls, DEL, and the C1
// controls (U+0080 to U+009F) in their UTF-8 form.
bool IsTerminalControl(const std::string& s, std::size_t i, std::size_t len) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (len == 1) return c < 0x20 || c == 0x7f;
  return len == 2 && c == 0xc2 && static_cast<unsigned char>(s[i + 1]) < 0xa0;
}

// True when bytes are valid UTF-8 without a terminal control.
bool ShowsAsItIs(const std::string& bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t len = Utf8Length(bytes, i);
    if (len == 0 || IsTerminalControl(bytes, i, len)) return false;
    i += len;
  }
  return true;
}

// The stray sprites' numbers as the facts name them: "1995, 2001" or "1995, ... and 3 more".
std::string StrayNumbers(const MapFacts& f) {
  std::string out;
  for (std::size_t i = 0; i < f.stray_sprite_numbers.size(); ++i)
    out += (i > 0 ? ", " : "") + Num(f.stray_sprite_numbers[i]);
  const int more = f.stray_sprites - static_cast<int>(f.stray_sprite_numbers.size());
  if (more > 0) out += " and " + Num(more) + " more";
  return out;
}

}  // namespace

std::string ShellQuote(const std::string& bytes) {
  if (!bytes.empty() &&
      bytes.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
                              "_-+=./:,@%") == std::string::npos)
    return bytes;
  if (ShowsAsItIs(bytes)) {
    std::string out = "'";
    for (char c : bytes) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  }
  // $'...' quoting: the shell reads the escapes back as the very bytes, and a terminal shows
  // them as the letters they are.
  std::string out = "$'";
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t len = Utf8Length(bytes, i);
    if (len > 1 && !IsTerminalControl(bytes, i, len)) {
      out.append(bytes, i, len);
      i += len;
      continue;
    }
    const std::size_t n = len == 0 ? 1 : len;
    for (std::size_t k = i; k < i + n; ++k) {
      const auto c = static_cast<unsigned char>(bytes[k]);
      switch (c) {
        case '\\':
          out += "\\\\";
          break;
        case '\'':
          out += "\\'";
          break;
        case 0x1b:
          out += "\\e";
          break;
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default:
          if (c < 0x20 || c >= 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
          } else {
            out += static_cast<char>(c);
          }
      }
    }
    i += n;
  }
  return out + "'";
}

std::string ShownText(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t len = Utf8Length(text, i);
    const char c = text[i];
    if (len == 0 || !IsTerminalControl(text, i, len) || c == '\n' || c == '\t') {
      const std::size_t n = len == 0 ? 1 : len;
      out.append(text, i, n);
      i += n;
      continue;
    }
    for (std::size_t k = i; k < i + len; ++k) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(text[k]));
      out += buf;
    }
    i += len;
  }
  return out;
}

std::string ShownName(const std::string& bytes) {
  return ShowsAsItIs(bytes) ? bytes : ShellQuote(bytes);
}

std::string FactsText(const std::string& file, const MapFacts& f) {
  std::string out = ShownName(file) + "\n";
  if (f.kind != MapKind::kMap) {
    out += "  Not a map the game can read: " + f.dos_refusal + "\n";
    return out;
  }
  out += "  Version " + Num(f.version) + "; ";
  out += f.dos_refusal.empty() ? "the DOS game loads it.\n"
                               : "the DOS game cannot load it. " + f.dos_refusal + "\n";
  out += "  " + Plural(f.sectors, "sector", "sectors") + ", " + Plural(f.walls, "wall", "walls") +
         ", " + Plural(f.sprites, "sprite", "sprites") + "\n";
  if (f.stray_sprites > 0)
    out += "  Outside every sector (left out below, as the engines leave them out): " +
           Plural(f.stray_sprites, "sprite", "sprites") +
           (f.stray_sprites == 1 ? ", number " : ", numbers ") + StrayNumbers(f) + "\n";
  out += "  Starts: single-player at (" + Num(f.start_x) + ", " + Num(f.start_y) + "), " +
         Num(f.dukematch_starts) + " Dukematch, " + Num(f.coop_starts) + " co-op\n";
  out += "  Secret places: " + Num(f.secrets) + "\n";
  out += "  Keys: " + Num(f.keys_blue) + " blue, " + Num(f.keys_red) + " red, " +
         Num(f.keys_yellow) + " yellow";
  if (f.keys_other > 0) out += ", " + Num(f.keys_other) + " of another colour";
  out += "\n";
  out += "  Exit: " + std::string(f.HasExit() ? "yes" : "none found") + " (" +
         Plural(f.nuke_buttons, "nuke button", "nuke buttons") + ", " +
         Plural(f.end_level_sectors, "end-of-level sector", "end-of-level sectors");
  if (f.ending_bosses > 0)
    out += ", " + Plural(f.ending_bosses, "boss whose death ends it", "bosses whose death ends it");
  out += ")\n";
  out += "  Monsters by skill 1/2/3/4: " + Num(f.monsters_at_skill[0]) + " / " +
         Num(f.monsters_at_skill[1]) + " / " + Num(f.monsters_at_skill[2]) + " / " +
         Num(f.monsters_at_skill[3]);
  if (f.monsters_never > 0) out += " (" + Num(f.monsters_never) + " at no skill)";
  out += "\n";
  out += "  Extent: x " + Num(f.min_x) + " to " + Num(f.max_x) + ", y " + Num(f.min_y) + " to " +
         Num(f.max_y) + "\n";
  if (f.NeedsExtraArt())
    out += "  Uses tiles up to " + Num(f.highest_sprite_tile) + ": " + kNeedsExtraArt + "\n";
  return out;
}

std::string FactsLine(const MapFacts& f) {
  if (f.kind != MapKind::kMap) return f.dos_refusal;
  std::string line;
  if (!f.dos_refusal.empty()) line = f.dos_refusal + " · ";
  line += "v" + Num(f.version) + " · " + Num(f.dukematch_starts) + " DM / " + Num(f.coop_starts) +
          " co-op starts · " + Plural(f.Keys(), "key", "keys") + " · " +
          Plural(f.secrets, "secret", "secrets") + " · " +
          Plural(f.monsters_at_skill[kSkills - 1], "monster", "monsters");
  if (f.stray_sprites > 0)
    line += " · " + Plural(f.stray_sprites, "sprite", "sprites") + " outside every sector";
  if (f.NeedsExtraArt()) line += std::string(" · ") + kNeedsExtraArt;
  return line;
}

std::string FactsJson(const std::vector<FileFacts>& files) {
  std::string out = "{\"format_version\": " + Num(kMapInfoJsonFormatVersion) + ", \"maps\": [";
  bool first = true;
  for (const FileFacts& ff : files) {
    const MapFacts& f = ff.facts;
    out += first ? "\n  {" : ",\n  {";
    first = false;
    Field(&out, "file", JsonString(ff.file));
    if (!IsValidUtf8(ff.file)) Field(&out, "file_bytes_hex", "\"" + Hex(ff.file) + "\"");
    Field(&out, "kind", std::string("\"") + KindName(f.kind) + "\"");
    const bool has_version = f.kind == MapKind::kMap || f.kind == MapKind::kOlderVersion ||
                             (f.kind == MapKind::kDamaged && f.version != 0);
    Field(&out, "version", has_version ? Num(f.version) : "null");
    Field(&out, "dos_game_loads", Bool(f.dos_refusal.empty()));
    if (f.kind != MapKind::kMap) {
      Field(&out, "reason", JsonString(f.dos_refusal));
      Field(&out, "problem", JsonString(f.problem), true);
      out += "}";
      continue;
    }
    Field(&out, "reason", JsonString(f.dos_refusal));
    Field(&out, "sectors", Num(f.sectors));
    Field(&out, "walls", Num(f.walls));
    Field(&out, "sprites", Num(f.sprites));
    Field(&out, "stray_sprites", Num(f.stray_sprites));
    std::string numbers = "[";
    for (std::size_t i = 0; i < f.stray_sprite_numbers.size(); ++i)
      numbers += (i > 0 ? ", " : "") + Num(f.stray_sprite_numbers[i]);
    Field(&out, "stray_sprite_numbers", numbers + "]");
    std::string start = "{";
    Field(&start, "x", Num(f.start_x));
    Field(&start, "y", Num(f.start_y));
    Field(&start, "z", Num(f.start_z));
    Field(&start, "angle", Num(f.start_angle));
    Field(&start, "sector", Num(f.start_sector), true);
    start += "}";
    Field(&out, "single_player_start", start);
    Field(&out, "dukematch_starts", Num(f.dukematch_starts));
    Field(&out, "coop_starts", Num(f.coop_starts));
    Field(&out, "secrets", Num(f.secrets));
    std::string keys = "{";
    Field(&keys, "blue", Num(f.keys_blue));
    Field(&keys, "red", Num(f.keys_red));
    Field(&keys, "yellow", Num(f.keys_yellow));
    Field(&keys, "other", Num(f.keys_other), true);
    keys += "}";
    Field(&out, "keys", keys);
    Field(&out, "has_exit", Bool(f.HasExit()));
    Field(&out, "nuke_buttons", Num(f.nuke_buttons));
    Field(&out, "end_level_sectors", Num(f.end_level_sectors));
    Field(&out, "ending_bosses", Num(f.ending_bosses));
    Field(&out, "monsters_by_skill",
          "[" + Num(f.monsters_at_skill[0]) + ", " + Num(f.monsters_at_skill[1]) + ", " +
              Num(f.monsters_at_skill[2]) + ", " + Num(f.monsters_at_skill[3]) + "]");
    Field(&out, "monsters_at_no_skill", Num(f.monsters_never));
    std::string extent = "{";
    Field(&extent, "min_x", Num(f.min_x));
    Field(&extent, "min_y", Num(f.min_y));
    Field(&extent, "max_x", Num(f.max_x));
    Field(&extent, "max_y", Num(f.max_y), true);
    extent += "}";
    Field(&out, "extent", extent);
    Field(&out, "highest_sprite_tile", Num(f.highest_sprite_tile));
    Field(&out, "needs_extra_art", Bool(f.NeedsExtraArt()), true);
    out += "}";
  }
  out += first ? "]}\n" : "\n]}\n";
  return out;
}

}  // namespace fnrx
