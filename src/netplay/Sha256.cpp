// SPDX-License-Identifier: GPL-3.0-or-later
#include "netplay/Sha256.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace fnrx {

namespace {

struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

MdCtx NewSha256() {
  MdCtx ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 is not available");
  return ctx;
}

std::string Finish(EVP_MD_CTX* ctx) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx, md, &len) != 1) throw std::runtime_error("SHA-256 failed");
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * len);
  for (unsigned int i = 0; i < len; ++i) {
    hex += kHex[md[i] >> 4];
    hex += kHex[md[i] & 15];
  }
  return hex;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string Sha256Hex(const void* data, std::size_t size) {
  MdCtx ctx = NewSha256();
  if (size > 0 && EVP_DigestUpdate(ctx.get(), data, size) != 1)
    throw std::runtime_error("SHA-256 failed");
  return Finish(ctx.get());
}

bool Sha256OfFile(const std::string& path, std::uint64_t max_size, FileDigest* digest,
                  std::string* error, std::string* bytes) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = path + " is not a regular file";
    return false;
  }
  if (static_cast<std::uint64_t>(st.st_size) > max_size) {
    *error = path + " is larger than " + std::to_string(max_size) + " bytes";
    return false;
  }
  MdCtx ctx = NewSha256();
  if (bytes) bytes->clear();
  std::uint64_t total = 0;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = "cannot read " + path + ": " + std::strerror(errno);
      return false;
    }
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    // A file that grows while it is read is still held to the bound.
    if (total > max_size) {
      *error = path + " is larger than " + std::to_string(max_size) + " bytes";
      return false;
    }
    EVP_DigestUpdate(ctx.get(), buf, static_cast<std::size_t>(n));
    if (bytes) bytes->append(buf, static_cast<std::size_t>(n));
  }
  digest->size = total;
  digest->sha256 = Finish(ctx.get());
  return true;
}

}  // namespace fnrx
