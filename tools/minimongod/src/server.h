#pragma once
// TCP front of the stand-in server: one thread per connection (POCO TCPServer), each reading
// whole messages (as their bytes arrive) and answering them through the engine.
#include "engine.h"

#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/TCPServer.h>
#include <Poco/ThreadPool.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <map>
#include <mutex>
#include <string>

namespace minimongod {

struct ServerOptions {
  std::string bind = "127.0.0.1";
  int port = 27017;  // 0 picks a free port
  bool logRequests = false;
  // A peer that sends nothing for this long in the middle of a message is dropped.
  std::chrono::milliseconds messageTimeout{30000};
  // Bytes held for messages not yet whole, across all connections; a connection whose next bytes
  // would pass it is closed.
  size_t maxPendingBytes = 256 * 1024 * 1024;
};

class Server {
 public:
  Server(Engine& engine, ServerOptions opts);
  ~Server();
  // Binds and starts accepting. Throws std::runtime_error with a readable text on failure.
  void Start();
  int Port() const { return port_; }
  // Stops accepting, lets every connection finish its current message, and waits for them.
  void Stop();

  // Shared with the connection threads.
  Engine& engine() { return engine_; }
  bool Stopping() const { return stopping_.load(); }
  // One line on standard error; control bytes (from peers' names) are shown as \xNN.
  void Log(const std::string& line);
  bool LogRequests() const { return opts_.logRequests; }
  std::chrono::milliseconds MessageTimeout() const { return opts_.messageTimeout; }
  int32_t NextRequestId() { return ++requestIds_; }
  // Counts bytes of an unfinished message against maxPendingBytes; false (nothing counted) when
  // they would pass it.
  bool ClaimPending(size_t bytes);
  void ReleasePending(size_t bytes);
  size_t MaxPendingBytes() const { return opts_.maxPendingBytes; }
  std::atomic<int> active{0};
  // Open connections, so a stop can end those that do not finish by themselves.
  void Track(int64_t id, const Poco::Net::StreamSocket& s);
  void Untrack(int64_t id);

 private:
  Engine& engine_;
  ServerOptions opts_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int32_t> requestIds_{0};
  std::atomic<size_t> pending_{0};
  std::mutex logMu_;
  std::mutex connMu_;
  std::map<int64_t, Poco::Net::StreamSocket> conns_;
  std::unique_ptr<Poco::ThreadPool> pool_;
  std::unique_ptr<Poco::Net::TCPServer> tcp_;
};

}  // namespace minimongod
