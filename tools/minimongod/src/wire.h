#pragma once
// MongoDB wire messages: OP_MSG (sections of kind 0 and 1, optional CRC-32C checksum) and the
// OP_QUERY handshake answered with OP_REPLY.
#include "engine.h"

#include <cstdint>
#include <string>

namespace minimongod {

constexpr int32_t kOpReply = 1;
constexpr int32_t kOpQuery = 2004;
constexpr int32_t kOpMsg = 2013;
constexpr size_t kHeaderSize = 16;
constexpr int32_t kMaxMessageBytes = 48000000;

constexpr uint32_t kChecksumPresent = 1u << 0;
constexpr uint32_t kMoreToCome = 1u << 1;
constexpr uint32_t kExhaustAllowed = 1u << 16;

uint32_t Crc32c(const uint8_t* data, size_t len);

// Length field of a message header; false when it is outside what the server accepts.
bool MessageLength(const uint8_t* header, int32_t& len);

enum class Action { Reply, NoReply, Close };
struct Outcome {
  Action action = Action::Close;
  std::string reply;    // whole reply message when action is Reply
  std::string what;     // short description for logs (command and namespace, or the fault)
  std::string result;   // "ok", "error <code>", "closed"
};

// Handles one whole message (header included); replyId is the request id of the reply.
Outcome HandleMessage(Engine& engine, ConnContext& conn, const std::string& msg, int32_t replyId);

// Message builders (also used by tests).
std::string BuildOpMsg(int32_t requestId, int32_t responseTo, const std::string& body, uint32_t flags = 0);
std::string BuildOpReply(int32_t requestId, int32_t responseTo, const std::string& doc);
std::string BuildOpQuery(int32_t requestId, const std::string& ns, const std::string& query);

}  // namespace minimongod
