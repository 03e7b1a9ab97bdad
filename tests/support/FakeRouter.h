// SPDX-License-Identifier: GPL-3.0-or-later
// Stand-ins of a home router's forwarding services on 127.0.0.1 for the tests: a NAT-PMP
// gateway answering datagrams as the test scripts it, and a UPnP IGD (its description and its
// control service over HTTP) answering each action with a result or an error the test chooses.
// Both record what they were asked and stop (joined) when they go.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Loopback.h"

namespace fnrx::test {

inline uint16_t Be16(const std::string& b, std::size_t at) {
  return static_cast<uint16_t>((static_cast<unsigned char>(b[at]) << 8) |
                               static_cast<unsigned char>(b[at + 1]));
}

inline std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// A loop on one socket in a thread of its own, ended through a pipe.
class FakeService {
 public:
  FakeService() {
    int fds[2];
    if (::pipe(fds) == 0) {
      stop_read_ = fds[0];
      stop_write_ = fds[1];
    }
  }
  virtual ~FakeService() { StopLoop(); }

 protected:
  void StartLoop(int fd) {
    fd_ = fd;
    thread_ = std::thread([this] {
      for (;;) {
        pollfd p[2] = {{fd_, POLLIN, 0}, {stop_read_, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) continue;
        if (p[1].revents) break;
        if (p[0].revents) Serve();
      }
    });
  }
  void StopLoop() {
    if (stop_write_ >= 0) {
      const char b = 1;
      [[maybe_unused]] const ssize_t n = ::write(stop_write_, &b, 1);
    }
    if (thread_.joinable()) thread_.join();
    for (int* fd : {&fd_, &stop_read_, &stop_write_})
      if (*fd >= 0) ::close(*fd), *fd = -1;
  }
  virtual void Serve() = 0;
  int fd_ = -1;

 private:
  int stop_read_ = -1;
  int stop_write_ = -1;
  std::thread thread_;
};

// A NAT-PMP gateway. By default it behaves as a router whose public address is public_address:
// it grants the port asked for, with the lifetime asked for, and answers a removal. respond may
// replace the answers: it gets each request and returns the datagrams to send back, in order.
class FakeNatPmpGateway : public FakeService {
 public:
  using Responder = std::function<std::vector<std::string>(const std::string& request)>;

  explicit FakeNatPmpGateway(std::string public_address = "203.0.113.2")
      : public_address_(std::move(public_address)) {
    StartLoop(BindLoopback(SOCK_DGRAM, &port_));
  }
  ~FakeNatPmpGateway() override { StopLoop(); }

  unsigned Port() const { return port_; }
  void Respond(Responder respond) {
    std::lock_guard<std::mutex> lock(mutex_);
    respond_ = std::move(respond);
  }
  std::vector<std::string> Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  // The mappings the gateway holds now: "UDP 21300" -> external port.
  std::map<std::string, unsigned> Mappings() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return mappings_;
  }

  // The answers of a well-behaved gateway.
  std::vector<std::string> Standard(const std::string& q) {
    const unsigned char op = q.size() >= 2 ? static_cast<unsigned char>(q[1]) : 0;
    if (q.size() == 2 && op == 0) {
      in_addr a{};
      ::inet_pton(AF_INET, public_address_.c_str(), &a);
      std::string out = Bytes({0, 128, 0, 0, 0, 0, 0, 7});
      out.append(reinterpret_cast<const char*>(&a), 4);
      return {out};
    }
    if (q.size() == 12 && (op == 1 || op == 2)) {
      const uint16_t internal = Be16(q, 4);
      const std::string key = std::string(op == 2 ? "TCP " : "UDP ") + std::to_string(internal);
      std::string out = Bytes({0, 128 + op, 0, 0, 0, 0, 0, 7});
      out += q.substr(4, 2);
      const bool removal = q.substr(8, 4) == std::string(4, '\0');
      if (removal) {
        mappings_.erase(key);
        out += Bytes({0, 0, 0, 0, 0, 0});
      } else {
        out += q.substr(6, 2);
        out += q.substr(8, 4);
        mappings_[key] = Be16(q, 6);
      }
      return {out};
    }
    return {};
  }

 private:
  void Serve() override {
    char buf[1500];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) return;
    const std::string q(buf, static_cast<std::size_t>(n));
    std::vector<std::string> answers;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(q);
      answers = respond_ ? respond_(q) : Standard(q);
    }
    for (const std::string& a : answers)
      ::sendto(fd_, a.data(), a.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
  }

  std::string public_address_;
  unsigned port_ = 0;
  mutable std::mutex mutex_;
  Responder respond_;
  std::vector<std::string> requests_;
  std::map<std::string, unsigned> mappings_;
};

// A UPnP IGD: GET /rootDesc.xml gives its description, POST /ctl its WANIPConnection control.
// Errors: the UPnP error code an action answers with (0: success).
class FakeUpnpRouter : public FakeService {
 public:
  explicit FakeUpnpRouter(std::string external_address = "203.0.113.2")
      : external_(std::move(external_address)) {
    StartLoop(ListenLoopback(&port_));
  }
  ~FakeUpnpRouter() override { StopLoop(); }

  std::string RootUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/rootDesc.xml";
  }
  void FailAction(const std::string& action, int code) {
    std::lock_guard<std::mutex> lock(mutex_);
    errors_[action] = code;
  }
  std::vector<std::string> Actions() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return actions_;
  }
  std::map<std::string, std::string> Mappings() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return mappings_;
  }

 private:
  static std::string Element(const std::string& body, const std::string& name) {
    const std::size_t b = body.find("<" + name + ">");
    if (b == std::string::npos) return std::string();
    const std::size_t s = b + name.size() + 2;
    const std::size_t e = body.find("</" + name + ">", s);
    return e == std::string::npos ? std::string() : body.substr(s, e - s);
  }

  void Serve() override {
    const int c = ::accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    timeval tv{2, 0};
    ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string in;
    char buf[4096];
    std::size_t need = std::string::npos;
    for (;;) {
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      in.append(buf, static_cast<std::size_t>(n));
      const std::size_t head = in.find("\r\n\r\n");
      if (head != std::string::npos && need == std::string::npos) {
        std::size_t length = 0;
        const std::size_t cl = in.find("Content-Length:");
        const std::size_t cl2 = in.find("CONTENT-LENGTH:");
        const std::size_t at = cl != std::string::npos ? cl : cl2;
        if (at != std::string::npos && at < head)
          length = std::strtoul(in.c_str() + at + 15, nullptr, 10);
        need = head + 4 + length;
      }
      if (need != std::string::npos && in.size() >= need) break;
    }
    std::string status = "200 OK", body;
    if (in.compare(0, 4, "GET ") == 0) {
      body = Description();
    } else {
      std::string action;
      const std::size_t hash = in.find("WANIPConnection:1#");
      if (hash != std::string::npos) {
        const std::size_t s = hash + 18;
        action = in.substr(s, in.find('"', s) - s);
      }
      std::lock_guard<std::mutex> lock(mutex_);
      actions_.push_back(action);
      const int error = errors_.count(action) ? errors_[action] : 0;
      if (error != 0) {
        status = "500 Internal Server Error";
        body = Fault(error);
      } else {
        std::string inner;
        const std::string key = Element(in, "NewProtocol") + " " + Element(in, "NewExternalPort");
        if (action == "GetExternalIPAddress")
          inner = "<NewExternalIPAddress>" + external_ + "</NewExternalIPAddress>";
        else if (action == "AddPortMapping")
          mappings_[key] = Element(in, "NewInternalClient") + ":" + Element(in, "NewInternalPort");
        else if (action == "DeletePortMapping")
          mappings_.erase(key);
        body = Envelope("<u:" + action + "Response xmlns:u=\"" + kService + "\">" + inner +
                        "</u:" + action + "Response>");
      }
    }
    const std::string out = "HTTP/1.1 " + status +
                            "\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    ::send(c, out.data(), out.size(), MSG_NOSIGNAL);
    ::close(c);
  }

  static constexpr const char* kService = "urn:schemas-upnp-org:service:WANIPConnection:1";

  static std::string Envelope(const std::string& inner) {
    return "<?xml version=\"1.0\"?>\r\n<s:Envelope "
           "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>" +
           inner + "</s:Body></s:Envelope>\r\n";
  }
  static std::string Fault(int code) {
    return Envelope(
        "<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
        "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>" +
        std::to_string(code) +
        "</errorCode><errorDescription>Error</errorDescription>"
        "</UPnPError></detail></s:Fault>");
  }
  static std::string Description() {
    return "<?xml version=\"1.0\"?>\r\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\">"
           "<specVersion><major>1</major><minor>0</minor></specVersion><device>"
           "<deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType>"
           "<friendlyName>Test router</friendlyName><deviceList><device>"
           "<deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType>"
           "<serviceList><service>"
           "<serviceType>urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1</serviceType>"
           "<serviceId>urn:upnp-org:serviceId:WANCommonIFC1</serviceId>"
           "<controlURL>/cif</controlURL><eventSubURL>/evt</eventSubURL>"
           "<SCPDURL>/cif.xml</SCPDURL></service></serviceList><deviceList><device>"
           "<deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType>"
           "<serviceList><service>"
           "<serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>"
           "<serviceId>urn:upnp-org:serviceId:WANIPConn1</serviceId>"
           "<controlURL>/ctl</controlURL><eventSubURL>/evt</eventSubURL>"
           "<SCPDURL>/ipc.xml</SCPDURL></service></serviceList></device></deviceList>"
           "</device></deviceList></device></root>\r\n";
  }

  std::string external_;
  unsigned port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, int> errors_;
  std::vector<std::string> actions_;
  std::map<std::string, std::string> mappings_;
};

}  // namespace fnrx::test
