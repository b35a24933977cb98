/*
 * Decodes one complete MongoDB wire message into an Outcome that tells the caller to reply, stay
 * silent or close the connection. It also builds the OP_MSG, OP_REPLY and OP_QUERY messages that
 * go back out or that tests send. HandleMessage checks the header and dispatches on the opcode.
 * OP_MSG sections are checked, any document sequences are folded into the command body as arrays,
 * and the command is run through the Engine. OP_QUERY is accepted only as an admin.$cmd handshake.
 * A message whose framing does not parse, or whose handling throws, ends in Closed, and every
 * integer on the wire is little-endian, converted with the BSON byte-order macros.
 */
#include "wire.h"

#include <array>
#include <cstring>
#include <vector>

namespace minimongod {

namespace {

// Builds the 256-entry lookup table for a reflected CRC. Entry i is i shifted right eight times,
// and the reflected CRC-32C polynomial is XORed in whenever the bit shifted out was 1.
std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
    t[i] = c;
  }
  return t;
}

// Reads through memcpy so p needs no alignment, then converts from little-endian, so the result is
// the same on any host byte order.
int32_t ReadI32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return static_cast<int32_t>(BSON_UINT32_FROM_LE(v));
}

// Appends exactly four little-endian bytes; the builders rely on this fixed width to keep header
// offsets right.
void PutI32(std::string& s, int32_t v) {
  uint32_t le = BSON_UINT32_TO_LE(static_cast<uint32_t>(v));
  s.append(reinterpret_cast<const char*>(&le), 4);
}

// Eight-byte counterpart of PutI32, used for the int64 cursor id of OP_REPLY.
void PutI64(std::string& s, int64_t v) {
  uint64_t le = BSON_UINT64_TO_LE(static_cast<uint64_t>(v));
  s.append(reinterpret_cast<const char*>(&le), 8);
}

// Writes the final size into the first four bytes, so a builder must start with a 4-byte
// placeholder and call this only after its last append; on a string shorter than 4 bytes, &s[0]
// would be written past its end.
void SetLength(std::string& s) {
  uint32_t le = BSON_UINT32_TO_LE(static_cast<uint32_t>(s.size()));
  std::memcpy(&s[0], &le, 4);
}

// The Outcome for dropping the connection: why becomes the log text in what, result is always
// "closed", and reply stays empty.
Outcome Closed(const std::string& why) {
  Outcome o;
  o.action = Action::Close;
  o.what = why;
  o.result = "closed";
  return o;
}

// One BSON document at p (at most avail bytes); its length or 0 when malformed.
uint32_t DocAt(const uint8_t* p, size_t avail) {
  // Five bytes is the smallest BSON document: a 4-byte length plus the terminating zero. For
  // example, avail 10 with a length field of 12 returns 0, because the document would run past the
  // buffer.
  if (avail < 5) return 0;
  int32_t len = ReadI32(p);
  if (len < 5 || static_cast<size_t>(len) > avail) return 0;
  if (!ValidBson(p, static_cast<size_t>(len))) return 0;
  return static_cast<uint32_t>(len);
}

// Log summary of a reply. It gives "?" when the reply is not BSON or has no ok field, and "ok"
// when ok is truthy. A failed reply gives "error <code>" only when code is an int32, and plain
// "error" otherwise.
std::string ResultText(const std::string& reply) {
  bson_t b;
  bson_iter_t it;
  if (!View(reply, &b) || !bson_iter_init_find(&it, &b, "ok")) return "?";
  if (Truthy(bson_iter_value(&it))) return "ok";
  if (bson_iter_init_find(&it, &b, "code") && BSON_ITER_HOLDS_INT32(&it))
    return "error " + std::to_string(bson_iter_int32(&it));
  return "error";
}

// Handles an OP_MSG: checks flags and an optional checksum, splits the sections, merges sequences
// into the body, runs the command and decides whether to reply. replyId becomes the requestID of
// the reply and requestId its responseTo. Pointers into msg are kept, so msg must outlive every
// bson_t built here.
Outcome HandleOpMsg(Engine& engine, ConnContext& conn, const std::string& msg, int32_t replyId, int32_t requestId) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(msg.data());
  size_t end = msg.size();
  // The smallest OP_MSG is 16 header bytes, 4 flag bytes, 1 section kind byte and a 5-byte
  // document: 26 bytes.
  if (end < kHeaderSize + 4 + 1 + 5) return Closed("OP_MSG too short");
  uint32_t flags = static_cast<uint32_t>(ReadI32(p + kHeaderSize));
  // Bits 0-15 must be understood; the only ones defined are checksumPresent and moreToCome.
  if (flags & 0xFFFFu & ~(kChecksumPresent | kMoreToCome)) return Closed("OP_MSG with unknown required flag bits");
  // The checksum is the last four bytes and covers everything before them, header included.
  // Lowering end first keeps the section loop from reading the checksum as a section; with the
  // checksum, the minimum length is 30 bytes.
  if (flags & kChecksumPresent) {
    if (end < kHeaderSize + 4 + 4 + 1 + 5) return Closed("OP_MSG too short for its checksum");
    end -= 4;
    uint32_t want = static_cast<uint32_t>(ReadI32(p + end));
    if (Crc32c(p, end) != want) return Closed("OP_MSG checksum mismatch");
  }
  // Sections begin right after the 4-byte flags, at offset 20.
  size_t off = kHeaderSize + 4;
  const uint8_t* body = nullptr;
  uint32_t bodyLen = 0;
  // A kind 1 section: its identifier and, for each document, a pointer into msg and that
  // document's length.
  struct Sequence {
    std::string id;
    std::vector<std::pair<const uint8_t*, uint32_t>> docs;
  };
  std::vector<Sequence> seqs;
  // Each section is one kind byte followed by its payload. Every branch advances off without going
  // past end, so the loop stops exactly at end or closes the connection.
  while (off < end) {
    uint8_t kind = p[off++];
    if (kind == 0) {
      if (body) return Closed("OP_MSG with two body sections");
      // Passing end - off bounds the body by the message, or by the checksum when there is one.
      bodyLen = DocAt(p + off, end - off);
      if (!bodyLen) return Closed("OP_MSG with a malformed body");
      body = p + off;
      off += bodyLen;
    } else if (kind == 1) {
      if (end - off < 4) return Closed("OP_MSG with a truncated document sequence");
      int32_t size = ReadI32(p + off);
      // The size counts its own four bytes, the identifier and the documents. A size of 5 leaves
      // one byte, which must be the identifier's terminating zero.
      if (size < 5 || static_cast<size_t>(size) > end - off) return Closed("OP_MSG with a bad document sequence size");
      size_t seqEnd = off + static_cast<size_t>(size);
      size_t q = off + 4;
      // The search is limited to seqEnd, so an identifier cannot run into the next section.
      const void* nul = std::memchr(p + q, 0, seqEnd - q);
      if (!nul) return Closed("OP_MSG with an unterminated sequence identifier");
      Sequence s;
      s.id.assign(reinterpret_cast<const char*>(p + q), static_cast<const uint8_t*>(nul) - (p + q));
      q = static_cast<size_t>(static_cast<const uint8_t*>(nul) - p) + 1;
      // Documents must fill the rest of the sequence exactly, because each DocAt is bounded by
      // seqEnd. A sequence with no documents is accepted and later becomes an empty array.
      while (q < seqEnd) {
        uint32_t l = DocAt(p + q, seqEnd - q);
        if (!l) return Closed("OP_MSG with a malformed document in a sequence");
        s.docs.emplace_back(p + q, l);
        q += l;
      }
      seqs.push_back(std::move(s));
      off = seqEnd;
    } else {
      return Closed("OP_MSG with an unknown section kind " + std::to_string(kind));
    }
  }
  if (!body) return Closed("OP_MSG without a body section");

  // The body is viewed in place, without a copy, so it stays valid only while msg does.
  bson_t bodyDoc;
  bson_init_static(&bodyDoc, body, bodyLen);
  CommandResult res;
  std::string merged;
  bool duplicate = false;
  // Builds a copy of the body with one array appended per sequence, keyed "0", "1", and so on. For
  // example, body {insert: "c"} plus sequence "documents" holding d0 and d1 becomes {insert: "c",
  // documents: [d0, d1]}.
  if (!seqs.empty()) {
    bson_t m;
    bson_init(&m);
    bson_copy_to(&bodyDoc, &m);
    for (const auto& s : seqs) {
      bson_iter_t it;
      // Only fields of the body itself are checked. A clash gives the client an error reply, and
      // the connection stays open.
      if (bson_iter_init_find(&it, &bodyDoc, s.id.c_str())) duplicate = true;
      bson_t arr;
      bson_append_array_begin(&m, s.id.c_str(), static_cast<int>(s.id.size()), &arr);
      for (size_t i = 0; i < s.docs.size(); ++i) {
        char buf[16];
        const char* key = nullptr;
        size_t kl = bson_uint32_to_string(static_cast<uint32_t>(i), &key, buf, sizeof buf);
        bson_t d;
        bson_init_static(&d, s.docs[i].first, s.docs[i].second);
        bson_append_document(&arr, key, static_cast<int>(kl), &d);
      }
      bson_append_array_end(&m, &arr);
    }
    merged = Bytes(&m);
    bson_destroy(&m);
  }
  if (duplicate) {
    bson_t r;
    bson_init(&r);
    BSON_APPEND_DOUBLE(&r, "ok", 0.0);
    BSON_APPEND_UTF8(&r, "errmsg", "a document sequence repeats a field of the command body");
    BSON_APPEND_INT32(&r, "code", 40413);
    BSON_APPEND_UTF8(&r, "codeName", "Location40413");
    res.reply = Bytes(&r);
    bson_destroy(&r);
  } else {
    bson_t cmd;
    // With no sequences, the body is run as received, with no copy.
    if (merged.empty())
      cmd = bodyDoc;
    else
      View(merged, &cmd);
    res = engine.Run(&cmd, conn);
  }
  Outcome o;
  o.what = res.name + (res.ns.empty() ? "" : " " + res.ns);
  // A close requested by a fail point wins over moreToCome and over any reply.
  if (res.closeConnection) {
    o.action = Action::Close;
    o.result = "closed by fail point";
    return o;
  }
  o.result = ResultText(res.reply);
  // With moreToCome the command has still run and its result is logged; only the reply is
  // withheld.
  if (flags & kMoreToCome) {
    o.action = Action::NoReply;
    return o;
  }
  o.action = Action::Reply;
  // The reply is built with flags 0, so it carries no checksum even if the request did.
  o.reply = BuildOpMsg(replyId, requestId, res.reply);
  return o;
}

// OP_QUERY layout after the header: 4-byte flags, the collection name as a C string, numberToSkip
// and numberToReturn (4 bytes each), then the query document. Only the handshake is answered, with
// OP_REPLY.
Outcome HandleOpQuery(Engine& engine, ConnContext& conn, const std::string& msg, int32_t replyId, int32_t requestId) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(msg.data());
  size_t off = kHeaderSize + 4;
  if (msg.size() < off + 1) return Closed("OP_QUERY too short");
  const void* nul = std::memchr(p + off, 0, msg.size() - off);
  if (!nul) return Closed("OP_QUERY with an unterminated collection name");
  std::string ns(reinterpret_cast<const char*>(p + off), static_cast<const uint8_t*>(nul) - (p + off));
  // +1 steps over the name's terminating zero and +8 skips the two int32 fields, which are never
  // read.
  off = static_cast<size_t>(static_cast<const uint8_t*>(nul) - p) + 1 + 8;
  if (off > msg.size()) return Closed("OP_QUERY too short");
  uint32_t qlen = DocAt(p + off, msg.size() - off);
  if (!qlen) return Closed("OP_QUERY with a malformed query");
  // The query is parsed before the namespace is checked, so a malformed query is reported as such
  // whatever namespace it targets.
  if (ns != "admin.$cmd") return Closed("OP_QUERY on " + ns + " (only the handshake is accepted)");
  bson_t q;
  bson_init_static(&q, p + off, qlen);
  std::string reply;
  // Engine::Handshake fills reply; false means the query was not a handshake command.
  if (!engine.Handshake(&q, conn, reply)) return Closed("OP_QUERY other than hello/isMaster");
  Outcome o;
  o.action = Action::Reply;
  o.what = "handshake admin.$cmd";
  o.result = "ok";
  o.reply = BuildOpReply(replyId, requestId, reply);
  return o;
}

}  // namespace

// Table-driven CRC-32C: the register starts at all ones, each byte indexes the table with the
// register's low byte, and the result is inverted. The table is a function-local static, built on
// the first call.
uint32_t Crc32c(const uint8_t* data, size_t len) {
  static const std::array<uint32_t, 256> table = MakeCrcTable();
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < len; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// len is written even when false is returned. Accepted lengths run from the 16-byte header up to
// kMaxMessageBytes, both inclusive.
bool MessageLength(const uint8_t* header, int32_t& len) {
  len = ReadI32(header);
  return len >= static_cast<int32_t>(kHeaderSize) && len <= kMaxMessageBytes;
}

// Header offsets: messageLength at 0, requestID at 4, responseTo at 8 (not read here) and opCode
// at 12. A negative length field, cast to size_t, never equals the actual size, so it closes the
// connection here.
Outcome HandleMessage(Engine& engine, ConnContext& conn, const std::string& msg, int32_t replyId) {
  if (msg.size() < kHeaderSize) return Closed("message shorter than its header");
  const uint8_t* p = reinterpret_cast<const uint8_t*>(msg.data());
  if (static_cast<size_t>(ReadI32(p)) != msg.size()) return Closed("message length does not match");
  int32_t requestId = ReadI32(p + 4);
  int32_t opCode = ReadI32(p + 12);
  // Only the two handlers are wrapped. Any std::exception escaping them becomes a close whose
  // reason carries the exception text.
  try {
    if (opCode == kOpMsg) return HandleOpMsg(engine, conn, msg, replyId, requestId);
    if (opCode == kOpQuery) return HandleOpQuery(engine, conn, msg, replyId, requestId);
  } catch (const std::exception& e) {
    return Closed(std::string("internal error: ") + e.what());
  }
  return Closed("unsupported opcode " + std::to_string(opCode));
}

// Builds header, flags, one kind 0 section and the body. With kChecksumPresent, a zero placeholder
// is appended and the length is set before the CRC is computed, because the checksum covers the
// length field. The CRC over all but the last four bytes then replaces the placeholder in
// little-endian order.
std::string BuildOpMsg(int32_t requestId, int32_t responseTo, const std::string& body, uint32_t flags) {
  std::string s;
  s.reserve(kHeaderSize + 5 + body.size() + 4);
  PutI32(s, 0);
  PutI32(s, requestId);
  PutI32(s, responseTo);
  PutI32(s, kOpMsg);
  PutI32(s, static_cast<int32_t>(flags));
  s.push_back('\0');
  s += body;
  if (flags & kChecksumPresent) {
    PutI32(s, 0);
    SetLength(s);
    uint32_t crc = Crc32c(reinterpret_cast<const uint8_t*>(s.data()), s.size() - 4);
    uint32_t le = BSON_UINT32_TO_LE(crc);
    std::memcpy(&s[s.size() - 4], &le, 4);
    return s;
  }
  SetLength(s);
  return s;
}

// OP_REPLY fields after the header: responseFlags 8, a zero int64 cursorID, startingFrom 0 and
// numberReturned 1, followed by the single reply document.
std::string BuildOpReply(int32_t requestId, int32_t responseTo, const std::string& doc) {
  std::string s;
  PutI32(s, 0);
  PutI32(s, requestId);
  PutI32(s, responseTo);
  PutI32(s, kOpReply);
  PutI32(s, 8);  // AwaitCapable
  PutI64(s, 0);
  PutI32(s, 0);
  PutI32(s, 1);
  s += doc;
  SetLength(s);
  return s;
}

// Request with responseTo 0 and flags 0, then the namespace as a C string, numberToSkip 0,
// numberToReturn -1 and the query document.
std::string BuildOpQuery(int32_t requestId, const std::string& ns, const std::string& query) {
  std::string s;
  PutI32(s, 0);
  PutI32(s, requestId);
  PutI32(s, 0);
  PutI32(s, kOpQuery);
  PutI32(s, 0);
  s += ns;
  s.push_back('\0');
  PutI32(s, 0);
  PutI32(s, -1);
  s += query;
  SetLength(s);
  return s;
}

}  // namespace minimongod
