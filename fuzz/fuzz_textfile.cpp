// SPDX-License-Identifier: GPL-3.0-or-later
// The text-file rules on arbitrary bytes: the line split and the whole-number token, compared
// with plain reference versions of the same rules.
//
// Properties:
// - The lines read from a file and from the same bytes in memory equal the reference split;
//   writing them with CR LF and splitting again gives the same lines.
// - A whole-number token read from the bytes is valid exactly when the reference says so, has
//   the reference's value, and leaves the byte after the token as the next one read.
// - The same bytes behind a link read the same; in a FIFO or as /dev/zero they are refused
//   at once, both as text and as notes; repeated past the longest line the reader takes, they
//   read the same up to that bound and end with the line error exactly when a line is longer.
// - As notes, the bytes read back unchanged.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "dosfiles/MemoText.h"
#include "dosfiles/TextFile.h"
#include "os/IOError.h"

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

struct RefNumber {
  bool ok = true;
  bool value_known = true;  // false where the rules leave a bad token's value open
  int64_t value = 0;
};

// The token's rules: an optional sign and decimal digits that fit a signed 32-bit number, or
// "$" and hexadecimal digits of which at most 8 are significant (8 digits from 8 on negative).
RefNumber ReferenceNumber(const std::string& token) {
  RefNumber r;
  if (!token.empty() && token[0] == '$') {
    std::string digits = token.substr(1);
    bool all_hex = !digits.empty();
    for (char c : digits) all_hex = all_hex && IsHexDigit(c);
    const std::size_t first = digits.find_first_not_of('0');
    const std::string significant = first == std::string::npos ? "" : digits.substr(first);
    r.ok = all_hex && significant.size() <= 8;
    r.value_known = r.ok;
    if (r.ok && !significant.empty())
      r.value = static_cast<int32_t>(static_cast<uint32_t>(std::stoul(significant, nullptr, 16)));
    return r;
  }
  std::size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == '-' || token[i] == '+')) negative = token[i++] == '-';
  std::size_t end = i;
  while (end < token.size() && IsDigit(token[end])) ++end;
  const std::string digits = token.substr(i, end - i);
  const std::size_t first = digits.find_first_not_of('0');
  const std::string significant = first == std::string::npos ? "" : digits.substr(first);
  // More than 10 significant digits never fit; 10 or fewer are compared as a 64-bit value.
  const bool small = significant.size() <= 10;
  const int64_t magnitude = significant.empty() ? 0 : small ? std::stoll(significant) : -1;
  const int64_t limit = negative ? 2147483648LL : 2147483647LL;
  const bool fits = small && magnitude <= limit;
  r.ok = !digits.empty() && end == token.size() && fits;
  if (r.ok) {
    r.value = negative ? -magnitude : magnitude;
  } else {
    // A bad character after digits that fit: the value of those digits, without the sign.
    r.value_known = fits;
    r.value = static_cast<int32_t>(static_cast<uint32_t>(magnitude));
  }
  return r;
}

void CheckLines(const std::string& bytes) {
  const std::vector<std::string> expected = fnrx::fuzz::ReferenceLines(bytes);
  FNRX_CHECK(fnrx::SplitTextLines(bytes) == expected, "in memory");

  const std::string path = fnrx::fuzz::ScratchDir() + "/lines.txt";
  {
    fnrx::TextWriter out(path);
    out.Write(bytes);
    out.Close();
  }
  fnrx::TextReader file(path);
  std::vector<std::string> from_file;
  while (!file.Eof()) from_file.push_back(file.ReadLn());
  FNRX_CHECK(from_file == expected, "from a file");
  file.Close();

  // Behind a link, the same lines; as special files, nothing.
  auto read_lines = [](const std::string& p) {
    fnrx::TextReader in(p);
    std::vector<std::string> lines;
    while (!in.Eof()) lines.push_back(in.ReadLn());
    return lines;
  };
  FNRX_CHECK(read_lines(fnrx::fuzz::PlaceFile("linked.txt", bytes, true)) == expected, "link");
  fnrx::fuzz::ExpectSpecialFilesRefused(bytes, [&](const std::string& p) { read_lines(p); });
  fnrx::fuzz::ExpectSpecialFilesRefused(bytes,
                                        [](const std::string& p) { fnrx::ReadFileBytes(p); });
  FNRX_CHECK(fnrx::ReadFileBytes(fnrx::fuzz::PlaceFile("notes.txt", bytes, false)) == bytes,
             "notes");

  // Repeated past the bound on a line.
  if (!bytes.empty() && bytes.find('\x1A') == std::string::npos) {
    std::string big;
    while (big.size() <= fnrx::kMaxTextLine) big += bytes;
    const std::vector<std::string> want = fnrx::fuzz::ReferenceLines(big);
    bool too_long = false;
    for (const auto& line : want) too_long = too_long || line.size() > fnrx::kMaxTextLine;
    const std::string big_path = fnrx::fuzz::PlaceFile("big.txt", big, false);
    std::vector<std::string> got;
    bool failed = false;
    try {
      got = read_lines(big_path);
    } catch (const fnrx::ELauncherError&) {
      failed = true;
    }
    FNRX_CHECK(failed == too_long, "line bound");
    if (!failed) FNRX_CHECK(got == want, "repeated");
  }
  // A line read never holds a line end or the end-of-file byte, so writing the lines with
  // CR LF and reading them again is lossless.
  FNRX_CHECK(fnrx::SplitTextLines(fnrx::fuzz::JoinCrLf(expected)) == expected, "rejoined");
}

void CheckNumber(const std::string& bytes) {
  fnrx::TextReader reader = fnrx::TextReader::FromBytes(bytes);
  const fnrx::TextReader::Number got = reader.ReadNumber();
  const std::string rest_of_line = reader.ReadLineText();

  const std::string data = bytes.substr(0, bytes.find('\x1A'));
  std::size_t i = 0;
  while (i < data.size() && static_cast<unsigned char>(data[i]) <= 0x20) ++i;
  if (i == data.size()) {
    FNRX_CHECK(got.ok && got.value == 0, "blank input gives 0");
    FNRX_CHECK(rest_of_line.empty(), "blank input leaves nothing");
    return;
  }
  std::size_t end = i;
  while (end < data.size() && static_cast<unsigned char>(data[end]) > 0x20 && end - i < 32) ++end;
  const std::string token = data.substr(i, end - i);
  const RefNumber want = ReferenceNumber(token);
  FNRX_CHECK(got.ok == want.ok, "token '" + token + "'");
  if (want.value_known)
    FNRX_CHECK(got.value == want.value, "token '" + token + "' gave " + std::to_string(got.value) +
                                            " not " + std::to_string(want.value));
  // The byte that ended the token is the next one read.
  const std::size_t cr = data.find('\r', end);
  const std::string want_rest =
      data.substr(end, cr == std::string::npos ? std::string::npos : cr - end);
  FNRX_CHECK(rest_of_line == want_rest, "token '" + token + "'");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  CheckLines(bytes);
  CheckNumber(bytes);
  return 0;
}
