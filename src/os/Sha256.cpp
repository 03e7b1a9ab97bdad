// SPDX-License-Identifier: GPL-3.0-or-later
#include "os/Sha256.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace fnrx {

namespace {

// One digest fed block by block, so that a file is never held whole for its hash.
class Sha256Stream {
 public:
  Sha256Stream() : ctx_(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
    if (ctx_ && EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1) ctx_.reset();
  }
  bool Ok() const { return ctx_ != nullptr; }
  bool Update(const void* data, std::size_t size) {
    return ctx_ && (size == 0 || EVP_DigestUpdate(ctx_.get(), data, size) == 1);
  }
  // The 32-byte digest; false when the library failed.
  bool Finish(std::string& digest) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!ctx_ || EVP_DigestFinal_ex(ctx_.get(), out, &length) != 1) return false;
    digest.assign(reinterpret_cast<const char*>(out), length);
    return true;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx_;
};

std::string Hex(const std::string& raw) {
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * raw.size());
  for (const char c : raw) {
    const unsigned char b = static_cast<unsigned char>(c);
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  return hex;
}

// The hexadecimal digest of what the stream was fed; a library that fails is not something a
// caller can mend, so it is raised.
std::string FinishHex(Sha256Stream& stream) {
  std::string raw;
  if (!stream.Finish(raw)) throw std::runtime_error("SHA-256 is not available");
  return Hex(raw);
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

bool Sha256OfFile(int fd, std::string& digest) {
  Sha256Stream stream;
  if (!stream.Ok()) {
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
    if (!stream.Update(buf.data(), static_cast<std::size_t>(n))) {
      errno = EIO;
      return false;
    }
    offset += n;
  }
  if (!stream.Finish(digest)) {
    errno = EIO;
    return false;
  }
  return true;
}

std::string Sha256Hex(const void* data, std::size_t size) {
  Sha256Stream stream;
  if (!stream.Update(data, size)) throw std::runtime_error("SHA-256 is not available");
  return FinishHex(stream);
}

bool Sha256OfFile(const std::string& path, std::uint64_t max_size, FileDigest* digest,
                  std::string* error, std::string* bytes, LastLink last_link) {
  const int no_follow = last_link == LastLink::kRefuse ? O_NOFOLLOW : 0;
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | no_follow));
  if (fd.get() < 0 && no_follow && errno == ELOOP) {
    *error = path + " is a link, not a regular file";
    return false;
  }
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
  Sha256Stream stream;
  if (bytes) bytes->clear();
  std::uint64_t total = 0;
  std::vector<char> buf(65536);
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf.data(), buf.size());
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
    if (!stream.Update(buf.data(), static_cast<std::size_t>(n)))
      throw std::runtime_error("SHA-256 is not available");
    if (bytes) bytes->append(buf.data(), static_cast<std::size_t>(n));
  }
  digest->size = total;
  digest->sha256 = FinishHex(stream);
  return true;
}

}  // namespace fnrx
