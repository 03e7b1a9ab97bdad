// SPDX-License-Identifier: GPL-3.0-or-later
#include "dosfiles/Cp437.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

namespace fnrx {

namespace {

// One conversion descriptor for one call; glibc knows the code page as "CP437" and "IBM437".
class Converter {
 public:
  Converter(const char* to, const char* from) {
    cd_ = iconv_open(to, from);
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      // Some iconv builds only know the IBM name.
      const char* alt_to = to;
      const char* alt_from = from;
      if (std::string(to) == "CP437") alt_to = "IBM437";
      if (std::string(from) == "CP437") alt_from = "IBM437";
      cd_ = iconv_open(alt_to, alt_from);
    }
    if (cd_ == reinterpret_cast<iconv_t>(-1))
      throw std::runtime_error("The DOS character set (CP437) is not available");
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts as much of [*in, *in + *in_left) as possible, appending to out. Returns the errno
  // of the stop (0 when everything was converted).
  int Convert(char** in, size_t* in_left, std::string& out) {
    char buf[1024];
    while (*in_left > 0) {
      char* dst = buf;
      size_t dst_left = sizeof buf;
      size_t r = iconv(cd_, in, in_left, &dst, &dst_left);
      out.append(buf, sizeof buf - dst_left);
      if (r == static_cast<size_t>(-1) && errno != E2BIG) return errno;
    }
    return 0;
  }

 private:
  iconv_t cd_;
};

// Length of the UTF-8 sequence that starts with lead byte c (1 for a byte that starts none).
size_t Utf8SequenceLength(unsigned char c) {
  if (c >= 0xF0 && c <= 0xF4) return 4;
  if (c >= 0xE0) return c <= 0xEF ? 3 : 1;
  if (c >= 0xC2) return 2;
  return 1;
}

}  // namespace

std::string Cp437ToUtf8(const std::string& bytes) {
  Converter conv("UTF-8", "CP437");
  std::string out;
  out.reserve(bytes.size() * 2);
  std::string input = bytes;
  char* in = input.data();
  size_t in_left = input.size();
  while (in_left > 0) {
    if (conv.Convert(&in, &in_left, out) == 0) break;
    // Every byte of code page 437 has a character; should a build lack one, keep the text's
    // length and go on rather than lose the rest.
    out += '?';
    ++in;
    --in_left;
  }
  return out;
}

std::string Utf8ToCp437(const std::string& utf8) {
  Converter conv("CP437", "UTF-8");
  std::string out;
  out.reserve(utf8.size());
  std::string input = utf8;
  char* in = input.data();
  size_t in_left = input.size();
  while (in_left > 0) {
    int err = conv.Convert(&in, &in_left, out);
    if (err == 0) break;
    // A character the code page lacks (EILSEQ) or a broken sequence (EILSEQ/EINVAL) becomes
    // one '?'; skip the whole sequence when it is complete, else a single byte.
    size_t skip = Utf8SequenceLength(static_cast<unsigned char>(*in));
    if (skip > in_left) skip = 1;
    for (size_t i = 1; i < skip; ++i) {
      if ((static_cast<unsigned char>(in[i]) & 0xC0) != 0x80) {
        skip = 1;
        break;
      }
    }
    out += '?';
    in += skip;
    in_left -= skip;
  }
  return out;
}

}  // namespace fnrx
