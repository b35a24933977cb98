#pragma once
// TCP front of the stand-in server: one thread per connection (POCO TCPServer), each reading
// whole messages and answering them through the engine.
#include "engine.h"

#include <Poco/Net/TCPServer.h>
#include <Poco/ThreadPool.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace minimongod {

struct ServerOptions {
  std::string bind = "127.0.0.1";
  int port = 27017;  // 0 picks a free port
  bool logRequests = false;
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
  void Log(const std::string& line);
  bool LogRequests() const { return opts_.logRequests; }
  int32_t NextRequestId() { return ++requestIds_; }
  std::atomic<int> active{0};

 private:
  Engine& engine_;
  ServerOptions opts_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int32_t> requestIds_{0};
  std::mutex logMu_;
  std::unique_ptr<Poco::ThreadPool> pool_;
  std::unique_ptr<Poco::Net::TCPServer> tcp_;
};

}  // namespace minimongod
