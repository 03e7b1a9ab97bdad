// SPDX-License-Identifier: GPL-3.0-or-later
#include "netplay/ExchangeClient.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "os/TcpStream.h"

namespace fnrx {

namespace {

// The value of header name (lower case) in head, or "" (first one).
bool HeaderValue(const std::string& head, const std::string& name, std::string* value) {
  std::size_t pos = head.find("\r\n");
  while (pos != std::string::npos && pos + 2 < head.size()) {
    const std::size_t start = pos + 2;
    const std::size_t end = head.find("\r\n", start);
    const std::string line =
        head.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos && colon == name.size()) {
      bool same = true;
      for (std::size_t i = 0; i < colon && same; ++i)
        same = static_cast<char>(std::tolower(static_cast<unsigned char>(line[i]))) == name[i];
      if (same) {
        std::size_t b = colon + 1;
        while (b < line.size() && (line[b] == ' ' || line[b] == '\t')) ++b;
        std::size_t e = line.size();
        while (e > b && (line[e - 1] == ' ' || line[e - 1] == '\t')) --e;
        *value = line.substr(b, e - b);
        return true;
      }
    }
    pos = end;
  }
  return false;
}

// Why an exchange ended early: its owner cancelled it (nobody reads the answer then).
const char kCancelledExchange[] = "the exchange was cancelled";

HttpAnswer Failed(const std::string& error) {
  HttpAnswer a;
  a.outcome = HttpAnswer::Outcome::kFailed;
  a.error = error;
  return a;
}

}  // namespace

HttpAnswer BoundedGet(const std::string& address, unsigned port, const std::string& path,
                      std::size_t max_body, int total_ms, const ExchangeClientLimits& limits,
                      const CancelToken* cancel) {
  HttpAnswer none;
  TcpSocket s;
  switch (TcpSocket::Connect(address, port, limits.connect_ms, &s, &none.error, cancel)) {
    case TcpSocket::ConnectStep::kUnresolved:
      none.error = "cannot resolve " + address;
      return none;
    case TcpSocket::ConnectStep::kFailed:
      if (IsCancelled(cancel)) return Failed(kCancelledExchange);
      return none;
    case TcpSocket::ConnectStep::kConnected:
      break;
  }
  const long long deadline = MonotonicMs() + total_ms;
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + address +
                              "\r\nUser-Agent: fnrx32\r\nAccept: */*\r\nConnection: close\r\n\r\n";
  bool again = false;
  int error = 0;
  std::size_t sent = 0;
  while (sent < request.size()) {
    if (!s.WaitWritable(deadline, cancel))
      return Failed(IsCancelled(cancel) ? kCancelledExchange
                                        : "the host's launcher did not take the request in time");
    const long n = s.Send(request.data() + sent, request.size() - sent, &again, &error);
    if (n < 0 && !again)
      return Failed(std::string("the connection to the host's launcher broke: ") +
                    std::strerror(error));
    if (n > 0) sent += static_cast<std::size_t>(n);
  }
  std::string data;
  std::size_t head_end = std::string::npos;
  std::size_t body_length = 0;
  HttpAnswer answer;
  char buf[65536];
  for (;;) {
    if (!s.WaitReadable(deadline, cancel))
      return Failed(IsCancelled(cancel) ? kCancelledExchange
                                        : "the host's launcher did not answer in time");
    const long n = s.Receive(buf, sizeof buf, &again, &error);
    if (n < 0) {
      if (again) continue;
      return Failed(std::string("the connection to the host's launcher broke: ") +
                    std::strerror(error));
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
    if (head_end == std::string::npos) {
      head_end = data.find("\r\n\r\n");
      if (head_end == std::string::npos) {
        if (data.size() > limits.max_head_bytes)
          return Failed("the host's answer has too long a head");
        continue;
      }
      if (head_end + 4 > limits.max_head_bytes)
        return Failed("the host's answer has too long a head");
      const std::string head = data.substr(0, head_end + 2);
      // "HTTP/1.x NNN reason"
      if (head.compare(0, 7, "HTTP/1.") != 0 || head.size() < 12 || head[8] != ' ' ||
          !std::isdigit(static_cast<unsigned char>(head[9])) ||
          !std::isdigit(static_cast<unsigned char>(head[10])) ||
          !std::isdigit(static_cast<unsigned char>(head[11])))
        return Failed("the host's answer is not HTTP");
      answer.status = std::stoi(head.substr(9, 3));
      std::string value;
      if (HeaderValue(head, "transfer-encoding", &value) ||
          (HeaderValue(head, "content-encoding", &value) && value != "identity"))
        return Failed("the host's answer is encoded in a way this launcher does not read");
      if (!HeaderValue(head, "content-length", &value) || value.empty() || value.size() > 12 ||
          value.find_first_not_of("0123456789") != std::string::npos)
        return Failed("the host's answer does not say its length");
      const unsigned long long length = std::stoull(value);
      if (length > max_body)
        return Failed("the host's answer is larger than " + std::to_string(max_body) + " bytes");
      body_length = static_cast<std::size_t>(length);
      data.erase(0, head_end + 4);
      data.reserve(body_length);
    }
    if (data.size() > body_length) return Failed("the host sent more than its answer's length");
    if (data.size() == body_length) break;
  }
  if (head_end == std::string::npos)
    return Failed("the host's launcher closed the connection without an answer");
  if (data.size() != body_length) return Failed("the host's answer was cut short");
  answer.outcome = HttpAnswer::Outcome::kAnswered;
  answer.body = std::move(data);
  return answer;
}

HostGame AskHost(const std::string& address, unsigned port, const ExchangeClientLimits& limits,
                 const CancelToken* cancel) {
  HostGame game;
  const HttpAnswer a = BoundedGet(address, port, kExchangeGamePath, kMaxDescriptionBytes,
                                  limits.document_ms, limits, cancel);
  if (a.outcome == HttpAnswer::Outcome::kNoServer) return game;
  game.outcome = HostGame::Outcome::kRefused;
  if (a.outcome == HttpAnswer::Outcome::kFailed) {
    game.reason = a.error;
    return game;
  }
  if (a.status != 200) {
    game.reason =
        "the host's launcher answered " + std::to_string(a.status) + " instead of its game";
    return game;
  }
  game.reason = ParseDescription(a.body, &game.description);
  if (game.reason.empty()) game.outcome = HostGame::Outcome::kDescribed;
  return game;
}

Result<std::string> FetchHostMap(const std::string& address, unsigned port,
                                 const GameDescription& host, const ExchangeClientLimits& limits,
                                 const CancelToken* cancel) {
  if (host.map_name.empty()) return Failure{"the host plays no user map"};
  HttpAnswer a = BoundedGet(address, port, kExchangeMapPath,
                            static_cast<std::size_t>(host.map.size), limits.map_ms, limits, cancel);
  if (a.outcome == HttpAnswer::Outcome::kNoServer)
    return Failure{"the host's launcher no longer answers (" + a.error + ")"};
  if (a.outcome == HttpAnswer::Outcome::kFailed) return Failure{a.error};
  if (a.status != 200)
    return Failure{"the host's launcher answered " + std::to_string(a.status) +
                   " instead of its map"};
  if (a.body.size() != host.map.size)
    return Failure{"the host's map is not the size its description says"};
  if (Sha256Hex(a.body) != host.map.sha256)
    return Failure{"the host's map does not match its SHA-256 digest"};
  return std::move(a.body);
}

}  // namespace fnrx
