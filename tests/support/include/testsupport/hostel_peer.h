#pragma once
// A hospitality-server peer for one test: a line server on 127.0.0.1 that records every line it
// receives (bytes up to and including LF) and every byte of each connection, and answers each
// line with the next scripted reply (by default "?id=2901&4024=0\r\n"). A reply can come in
// pieces with pauses between them, never come (silence: the connection stays open until the
// client closes it), or be a closed connection; a reply marked onConnect is written as soon as
// a connection is accepted, before anything is read.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "testsupport/peer_listener.h"

namespace TESTSUPPORT {

// Longest line the peer keeps; a longer one ends the connection.
constexpr std::size_t kHostelPeerMaxLine = 1 << 20;

struct HostelReply {
    enum class Mode { Answer, Silence, Close };
    Mode mode = Mode::Answer;
    std::vector<std::string> pieces;  // written in order, pauseMs apart
    int pauseMs = 300;
    bool onConnect = false;

    static HostelReply Line(const std::string& text);
    static HostelReply Pieces(const std::vector<std::string>& pieces, int pauseMs = 300);
    static HostelReply Silence();
    static HostelReply Close();
    // Bytes written right after the connection is accepted.
    static HostelReply OnConnect(const std::vector<std::string>& pieces, int pauseMs = 300);
};

class HostelPeer {
public:
    // Listens on the port (0: one the system picks); throws Poco::Exception when it cannot bind.
    explicit HostelPeer(uint16_t port = 0);
    ~HostelPeer();
    HostelPeer(const HostelPeer&) = delete;
    HostelPeer& operator=(const HostelPeer&) = delete;

    uint16_t port() const { return listener_.port(); }

    // Replies are used in order; the default reply once they run out.
    void script(const HostelReply& reply);
    void setDefaultReply(const HostelReply& reply);
    // Every line received so far, CR LF included.
    std::vector<std::string> lines() const;
    // Every byte received, one text per connection.
    std::vector<std::string> received() const;
    std::size_t connections() const;
    // Waits until at least count lines were recorded; false after the time-out.
    bool waitForLines(std::size_t count, int timeoutMs = 5000) const;
    // Waits until at least count connections ended; false after the time-out.
    bool waitForClosed(std::size_t count, int timeoutMs = 5000) const;
    // Closes the listening socket: further connections are refused.
    void stopListening();

private:
    void Accept(Poco::Net::StreamSocket& socket);
    void Serve(Poco::Net::StreamSocket& socket, std::size_t index);
    HostelReply Next(bool onConnect, bool& found);
    void Write(Poco::Net::StreamSocket& socket, const HostelReply& reply);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<HostelReply> replies_;
    HostelReply default_;
    std::vector<std::string> lines_;
    std::vector<std::string> received_;
    std::size_t closed_ = 0;
    PeerListener listener_;  // last: its thread ends before the state above goes
};

}  // namespace TESTSUPPORT
