/*
 * Accepts TCP connections through a POCO TCPServer and runs one Connection per client thread,
 * reading length-prefixed messages into a string and handing each whole message to HandleMessage
 * with the engine. Each connection reads through its own 64 KiB buffer and counts the bytes of an
 * unfinished message against a cap shared by all connections (Server::ClaimPending), giving them
 * back once the message is whole or the connection ends. Server::Start binds and starts the POCO
 * server. Server::Stop raises the stopping flag that idle reads notice on their 200 ms receive
 * time-out, waits up to two seconds, shuts down the sockets registered through Track, and then
 * waits for the active count to reach zero. Log escapes control bytes and holds a mutex so lines
 * from different threads do not mix.
 */
#include "server.h"

#include "bsonutil.h"
#include "wire.h"

#include <Poco/Net/NetException.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/TCPServerConnection.h>
#include <Poco/Net/TCPServerConnectionFactory.h>
#include <Poco/Net/TCPServerParams.h>

#include <Poco/Exception.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace minimongod {

namespace {

// One client's thread: head_ and tail_ mark the unread part of buf_, claimed_ and the two flags
// carry why a read loop ended, so that Serve can log it.
class Connection : public Poco::Net::TCPServerConnection {
 public:
  Connection(const Poco::Net::StreamSocket& s, Server& server) : TCPServerConnection(s), server_(server) {}

  // active is raised for the whole thread so that Server::Stop can wait for every connection to
  // leave run.
  void run() override {
    ++server_.active;
    try {
      Serve();
    } catch (const Poco::Exception&) {
      // A broken connection ends its thread; the server goes on.
    } catch (const std::exception& e) {
      if (server_.LogRequests()) server_.Log(std::string("connection error: ") + e.what());
    }
    // Reached on a normal return and after either caught exception kind, so the count Stop waits
    // on always drops for those paths.
    --server_.active;
  }

 private:
  // At least one unread byte in the buffer. False when the peer closed or failed, when the
  // server stops, or when inside a message nothing arrived for the message time-out.
  bool Fill(bool inMessage) {
    // Unread bytes are handed out first; only an empty buffer is reset and refilled.
    if (head_ < tail_) return true;
    head_ = tail_ = 0;
    // since is taken once for the whole wait, not per receive: each receive gives up after 200 ms
    // (set in Serve), so the loop polls the stop flag, and with a 30000 ms message time-out about
    // 150 empty polls inside a message pass before stalled_ is set.
    const auto since = std::chrono::steady_clock::now();
    for (;;) {
      int n = 0;
      try {
        n = socket().receiveBytes(buf_, static_cast<int>(sizeof buf_));
      } catch (const Poco::TimeoutException&) {
        if (server_.Stopping()) return false;
        // Between messages (inMessage false) an idle client is kept for as long as it likes; only
        // a message already begun is timed.
        if (inMessage && std::chrono::steady_clock::now() - since >= server_.MessageTimeout()) {
          stalled_ = true;
          return false;
        }
        continue;
      }
      // Zero means the peer closed; a negative count is a failure. Both end the connection.
      if (n <= 0) return false;
      tail_ = static_cast<size_t>(n);
      return true;
    }
  }

  // Takes up to want bytes from the buffer.
  size_t Take(size_t want, std::string& out) {
    size_t n = std::min(want, tail_ - head_);
    out.append(reinterpret_cast<const char*>(buf_ + head_), n);
    head_ += n;
    return n;
  }

  // Appends bytes until out holds len; memory grows only with what arrived, and the bytes count
  // against the server's cap on unfinished messages until Done.
  bool ReadTo(std::string& out, size_t len) {
    // The time-out applies once any byte of this message is held, so the body read (which starts
    // with the header in out) is always timed.
    while (out.size() < len) {
      if (!Fill(!out.empty())) return false;
      const size_t n = std::min(len - out.size(), tail_ - head_);
      // Bytes are claimed per chunk, just before they are copied, so the cap counts only what
      // actually arrived: a large declared length costs nothing until its bytes come.
      if (!server_.ClaimPending(n)) {
        overCap_ = true;
        return false;
      }
      // Kept so Done can give back exactly what this message claimed.
      claimed_ += n;
      Take(n, out);
    }
    return true;
  }

  // The message in hand is whole (or given up): its bytes no longer count.
  void Done() {
    // Called after each whole message and by the Release guard on exit; claimed_ is zeroed, so a
    // second call gives back nothing.
    server_.ReleasePending(claimed_);
    claimed_ = 0;
  }

  // Loops over partial sends; a send blocked past the 60 s send time-out throws a Poco exception,
  // which run catches and which ends the connection.
  bool WriteAll(const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
      int n = socket().sendBytes(data.data() + sent, static_cast<int>(data.size() - sent));
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }

  void Serve() {
    auto& s = socket();
    s.setNoDelay(true);
    // Timespan(0, 200000) is 0 seconds and 200000 microseconds, i.e. 200 ms.
    s.setReceiveTimeout(Poco::Timespan(0, 200000));  // wakes to notice a server stop
    s.setSendTimeout(Poco::Timespan(60, 0));         // a client that stops reading is dropped
    ConnContext ctx;
    ctx.connectionId = server_.engine().NextConnectionId();
    // Registered so Stop can shut this socket down; the Untrack guard removes it on every way out
    // of Serve, exceptions included.
    server_.Track(ctx.connectionId, s);
    struct Untrack {
      Server& server;
      int64_t id;
      ~Untrack() { server.Untrack(id); }
    } untrack{server_, ctx.connectionId};
    std::string peer = s.peerAddress().toString();
    if (server_.LogRequests()) server_.Log("[conn" + std::to_string(ctx.connectionId) + "] open from " + peer);
    std::string msg;
    // Gives back the bytes of a message left unfinished when the loop breaks or an exception
    // leaves Serve.
    struct Release {
      Connection& connection;
      ~Release() { connection.Done(); }
    } release{*this};
    for (;;) {
      msg.clear();
      if (!ReadTo(msg, kHeaderSize)) break;
      int32_t len = 0;
      // A refused length leaves no way to find where the next message starts, so the connection is
      // closed rather than skipped ahead.
      if (!MessageLength(reinterpret_cast<const uint8_t*>(msg.data()), len)) {
        if (server_.LogRequests())
          server_.Log("[conn" + std::to_string(ctx.connectionId) + "] message length " + std::to_string(len) +
                      " refused; closing");
        break;
      }
      // len counts the header already held in msg, so ReadTo reads only the rest of the body.
      if (!ReadTo(msg, static_cast<size_t>(len))) break;
      // The message is whole, so its bytes stop counting against the cap before the engine spends
      // time on it.
      Done();
      auto t0 = std::chrono::steady_clock::now();
      Outcome o = HandleMessage(server_.engine(), ctx, msg, server_.NextRequestId());
      if (server_.LogRequests()) {
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.3f ms", ms);
        server_.Log("[conn" + std::to_string(ctx.connectionId) + "] " + o.what + " -> " + o.result + " (" + buf + ")");
      }
      // Close ends the connection; Reply writes o.reply; any other action sends nothing and reads
      // the next message.
      if (o.action == Action::Close) break;
      if (o.action == Action::Reply && !WriteAll(o.reply)) break;
      // Swapping with an empty string frees a buffer grown past 1 MiB; smaller capacity is kept
      // for the next message.
      if (msg.capacity() > kKeptCapacity) std::string().swap(msg);  // a large message is not held on to
    }
    // Logged whether or not request logging is on.
    if (overCap_)
      server_.Log("[conn" + std::to_string(ctx.connectionId) + "] unfinished messages would hold more than " +
                  std::to_string(server_.MaxPendingBytes()) + " bytes; closing");
    if (stalled_ && server_.LogRequests())
      server_.Log("[conn" + std::to_string(ctx.connectionId) + "] nothing arrived inside a message; closing");
    if (server_.LogRequests()) server_.Log("[conn" + std::to_string(ctx.connectionId) + "] closed");
  }

  static constexpr size_t kKeptCapacity = 1024 * 1024;

  Server& server_;
  // The buffer is part of the object, so each Connection carries 64 KiB; Factory creates it with
  // new.
  uint8_t buf_[64 * 1024];
  size_t head_ = 0, tail_ = 0;
  bool stalled_ = false;
  size_t claimed_ = 0;  // bytes of the message in hand counted against the cap
  bool overCap_ = false;
};

class Factory : public Poco::Net::TCPServerConnectionFactory {
 public:
  explicit Factory(Server& s) : server_(s) {}
  // One Connection per accepted socket; POCO's TCPServer takes the returned object and runs it on
  // a pool thread.
  Poco::Net::TCPServerConnection* createConnection(const Poco::Net::StreamSocket& socket) override {
    return new Connection(socket, server_);
  }

 private:
  Server& server_;
};

}  // namespace

Server::Server(Engine& engine, ServerOptions opts) : engine_(engine), opts_(std::move(opts)) {}

// Stopping first means no connection thread still uses this Server after it is destroyed.
Server::~Server() { Stop(); }

void Server::Start() {
  Poco::Net::ServerSocket socket;
  try {
    Poco::Net::SocketAddress addr(opts_.bind, static_cast<Poco::UInt16>(opts_.port));
    // Arguments are reuseAddress true and reusePort false, so binding a port another process
    // listens on fails.
    socket.bind(addr, true, false);  // SO_REUSEADDR only: a port in use must fail
    socket.listen(512);
  } catch (const Poco::Exception& e) {
    throw std::runtime_error("cannot listen on " + opts_.bind + ":" + std::to_string(opts_.port) + ": " +
                             e.displayText());
  }
  // Read back from the bound socket, so port 0 reports the port the system chose.
  port_ = socket.address().port();
  const int maxThreads = 8192;
  // Pool of at least 2 and at most 8192 threads, idle threads kept 60 seconds, each with a 2 MiB
  // stack.
  pool_ = std::make_unique<Poco::ThreadPool>(2, maxThreads, 60, 2 * 1024 * 1024);
  auto* params = new Poco::Net::TCPServerParams;
  params->setMaxThreads(maxThreads);
  params->setMaxQueued(maxThreads);
  params->setThreadIdleTime(Poco::Timespan(10, 0));
  // TCPServer takes the factory and params; the pool is held here and must outlive it, which Stop
  // keeps by resetting tcp_ before pool_.
  tcp_ = std::make_unique<Poco::Net::TCPServer>(new Factory(*this), *pool_, socket, params);
  tcp_->start();
}

void Server::Stop() {
  // Returns at once when never started or already stopped (tcp_ is reset at the end), so the
  // destructor after an explicit Stop does nothing.
  if (!tcp_) return;
  // Set before tcp_->stop so connection threads polling Stopping() see it on their next receive
  // time-out.
  stopping_ = true;
  tcp_->stop();
  // Connections notice the stop within one receive time-out; one still busy after that (a
  // client that does not read its reply) is shut down.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (active.load() > 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  {
    // Shutting the socket wakes a thread blocked in a send or receive; a socket already closed may
    // throw, which is ignored.
    std::lock_guard<std::mutex> lock(connMu_);
    for (auto& c : conns_) {
      try {
        c.second.shutdown();
      } catch (const Poco::Exception&) {
      }
    }
  }
  while (active.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Joined before tcp_ and pool_ are reset, so no pool thread runs a Connection while they are
  // destroyed.
  pool_->joinAll();
  tcp_.reset();
  pool_.reset();
}

// Compare-and-swap loop: on a failed exchange now is reloaded and the test rerun. The test is
// written as now > max - bytes so that now + bytes is never formed when it would overflow, and
// bytes > max keeps the subtraction from going below zero. Example: max 256 MiB, pending 255 MiB,
// bytes 2 MiB gives 255 > 254, so nothing is counted and false is returned.
bool Server::ClaimPending(size_t bytes) {
  size_t now = pending_.load();
  do {
    if (bytes > opts_.maxPendingBytes || now > opts_.maxPendingBytes - bytes) return false;
  } while (!pending_.compare_exchange_weak(now, now + bytes));
  return true;
}

// Must match what was claimed; Connection passes back exactly its claimed_ total.
void Server::ReleasePending(size_t bytes) { pending_.fetch_sub(bytes); }

void Server::Track(int64_t id, const Poco::Net::StreamSocket& s) {
  std::lock_guard<std::mutex> lock(connMu_);
  // The map keeps a copy of the StreamSocket, which refers to the same socket, so Stop can shut it
  // down from another thread.
  conns_.emplace(id, s);
}

void Server::Untrack(int64_t id) {
  std::lock_guard<std::mutex> lock(connMu_);
  conns_.erase(id);
}

void Server::Log(const std::string& line) {
  std::string text;
  text.reserve(line.size());
  for (char c : line) {
    auto b = static_cast<unsigned char>(c);
    // Bytes below 0x20 and 0x7f are escaped; bytes from 0x80 up are passed through, so UTF-8 text
    // stays readable.
    if (b >= 0x20 && b != 0x7f) {
      text += c;
      continue;
    }
    AppendHexEscape(text, b);
  }
  // Only the write is locked; escaping is done before taking the mutex.
  std::lock_guard<std::mutex> lock(logMu_);
  std::fprintf(stderr, "minimongod: %s\n", text.c_str());
  std::fflush(stderr);
}

}  // namespace minimongod
