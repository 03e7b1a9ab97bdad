// SPDX-License-Identifier: GPL-3.0-or-later
#include "os/Sha256.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace fnrx {

namespace {

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

DigestContext NewContext() {
  DigestContext ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) ctx.reset();
  return ctx;
}

bool Finish(EVP_MD_CTX* ctx, std::string& digest) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx, out, &length) != 1) return false;
  digest.assign(reinterpret_cast<const char*>(out), length);
  return true;
}

}  // namespace

bool Sha256OfFile(int fd, std::string& digest) {
  DigestContext ctx = NewContext();
  if (!ctx) {
    errno = ENOMEM;
    return false;
  }
  std::vector<char> buf(65536);
  off_t offset = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, buf.data(), buf.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    if (EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<std::size_t>(n)) != 1) {
      errno = EIO;
      return false;
    }
    offset += n;
  }
  if (!Finish(ctx.get(), digest)) {
    errno = EIO;
    return false;
  }
  return true;
}

std::string Sha256Of(const std::string& bytes) {
  DigestContext ctx = NewContext();
  std::string digest;
  if (ctx && EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) == 1)
    Finish(ctx.get(), digest);
  return digest;
}

}  // namespace fnrx
