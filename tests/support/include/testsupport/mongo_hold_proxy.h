#pragma once
// A proxy on the database wire protocol between the database clients of a test and the stand-in:
// it listens on a free loopback port, forwards each connection to the stand-in, and
// - holds back chosen commands until the test releases them, so a test can make one run's write
//   arrive after another run's;
// - loses the reply of chosen commands: the command reaches the server, its reply is read and
//   thrown away and the client's connection is closed, as by a server that died after applying a
//   write. The client sees a network error on a command the server applied.
// Everything else flows freely, replies included.
//
//   TESTSUPPORT::MongoHoldProxy proxy(server->address());
//   proxy.pointRegistryFile(file);                  // a run using that registry goes through it
//   proxy.holdNext("update", "mailbox", 2);         // its next two updates of "mailbox" wait
//   ...                                             // the run starts
//   ASSERT_TRUE(proxy.waitHeld(std::chrono::seconds(5)));
//   ...                                             // others run meanwhile
//   proxy.release();                                // the held one goes on; the next is held
//
//   proxy.dropReplyOfNext("update", "mailbox", 1);  // the next update of "mailbox" is applied,
//   ...                                             // its client gets a network error
//   EXPECT_EQ(proxy.dropped(), 1);
//
// Only OP_MSG requests are looked at (their body document); other op codes (OP_QUERY,
// OP_COMPRESSED, ...) pass untouched. Messages are framed by their length both ways: a request or
// reply longer than the server's message limit, or with a length shorter than its header, closes
// the connection. The reply after a request whose reply is dropped is taken as its reply, as the
// clients here send one request at a time on a connection and wait for its reply.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "peerkit/listener.h"

namespace Poco {
namespace Net {
class StreamSocket;
}  // namespace Net
}  // namespace Poco

namespace TESTSUPPORT {

class MongoHoldProxy {
public:
    // The stand-in's maxMessageSizeBytes.
    static constexpr std::size_t kMaxMessageBytes = 48000000;
    // How long a held command waits for release() unless holdNext says otherwise.
    static constexpr std::chrono::milliseconds kDefaultHoldLimit{10000};

    // Forwards to upstream ("host:port"); listens on 127.0.0.1 at a port the system picks.
    explicit MongoHoldProxy(const std::string& upstream);
    // Lets go of held commands without forwarding them, closes every connection and joins every
    // thread.
    ~MongoHoldProxy();
    MongoHoldProxy(const MongoHoldProxy&) = delete;
    MongoHoldProxy& operator=(const MongoHoldProxy&) = delete;

    uint16_t port() const { return listener_.port(); }
    std::string address() const;  // "127.0.0.1:PORT"
    // Writes [Stand-in] MongoDB=address() into that registry file (not the settings of this
    // process unless it is the file they are read from).
    void pointRegistryFile(const std::string& file) const;

    // Holds the next count OP_MSG commands whose body's first key is command and whose value is
    // the collection name ("update", "mailbox"); each waits until release() or for limit at most,
    // then goes on to the server.
    void holdNext(const std::string& command, const std::string& collection, int count,
                  std::chrono::milliseconds limit = kDefaultHoldLimit);
    // Forwards the next count OP_MSG commands matched as by holdNext, throws their replies away and
    // closes their clients' connections. A command matching both kinds of arms is held, then its
    // reply is dropped.
    void dropReplyOfNext(const std::string& command, const std::string& collection, int count);
    // Drops the holds and reply drops armed and not used yet.
    void disarm();
    // Lets the commands held now go on; later matching ones are held again while armed.
    void release();
    // disarm, then release: nothing is held from now on.
    void letGo() {
        disarm();
        release();
    }
    // Lets the command held longest go on; the others stay held.
    void releaseFirst();
    // True once a command is being held (at once when one is), false after the time-out.
    bool waitHeld(std::chrono::milliseconds timeout);
    std::size_t heldNow() const;
    // Every command held so far, as relaxed Extended JSON cut at 400 characters, in order.
    std::vector<std::string> heldLog() const;
    // Held commands that went on because their limit ran out.
    int expired() const;
    // Replies thrown away so far.
    int dropped() const;

private:
    struct Arm {
        std::string command;
        std::string collection;
        int count;
        std::chrono::milliseconds limit;
    };

    // What the arms say about one request.
    struct Match {
        bool hold = false;
        std::chrono::milliseconds limit{0};
        std::string text;  // the body as logged, when held
        bool dropReply = false;
    };

    void Serve(Poco::Net::StreamSocket& client);
    // Forwards requests until either side closes or the proxy stops while one is held; marks
    // dropReply before sending a request whose reply is to be thrown away.
    void ClientToServer(Poco::Net::StreamSocket& client, Poco::Net::StreamSocket& server,
                        std::atomic<bool>& dropReply);
    // Forwards replies until either side closes, or up to a reply thrown away.
    void ServerToClient(Poco::Net::StreamSocket& server, Poco::Net::StreamSocket& client,
                        std::atomic<bool>& dropReply);
    // The arms a request uses (each taken from its count).
    Match Armed(const std::string& message);
    // Waits while the request is held; false when the proxy stops meanwhile.
    bool Hold(const std::string& text, std::chrono::milliseconds limit);

    std::string upstream_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::list<Arm> arms_;
    std::list<Arm> dropArms_;  // limit unused
    std::set<uint64_t> held_;
    uint64_t nextHold_ = 0;
    std::vector<std::string> heldLog_;
    int expired_ = 0;
    int dropped_ = 0;
    bool stopping_ = false;
    PEERKIT::PeerListener listener_;
};

}  // namespace TESTSUPPORT
