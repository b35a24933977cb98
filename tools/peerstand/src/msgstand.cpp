// Message-server stand-in.
#include "msgstand.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <Poco/Exception.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Timespan.h>

#include "foundation/helpers.h"
#include "foundation/tagtextmessage.h"
#include "platform/paths.h"
#include "standlog.h"

namespace PEERSTAND {

namespace {

namespace fs = std::filesystem;

// Request fields (little-endian packet of 1260 bytes).
constexpr std::size_t kKind = 8;
constexpr std::size_t kShortText = 108;
constexpr std::size_t kShortTextSize = 64;
// Each text field is 254 bytes and they lie end to end: 236 + 254 = 490 and 490 + 254 = 744.
constexpr std::size_t kText1 = 236;
constexpr std::size_t kText2 = 490;
constexpr std::size_t kText3 = 744;
constexpr std::size_t kTextSize = 254;

// Reply areas the callers reserve, and where they read.
constexpr std::size_t kCountsArea = 128;   // request 14: int32 new at 4, urgent at 8
constexpr std::size_t kTemplateArea = 432; // request 6: int32 value at 68
constexpr std::size_t kMifArea = 1132;     // request 15: path at 0, seconds at 256, value at 792
constexpr std::size_t kEventRecord = 384;  // request 37: kind at 116, path at 256, time at 320

// Result codes written into each reply; request 37 reuses 1 to mean found, and its not-found reply
// carries 0.
constexpr int32_t kResultOk = 0;
constexpr int32_t kResultRefused = 1;
// Request 37: the event was found.
constexpr int32_t kResultFound = 1;

// Values of the kind field at offset 8: 3 for request 6, and 5 or 8 for request 30.
constexpr int32_t kTemplateReadKind = 3;
constexpr int32_t kWakeupEventKind = 5;
constexpr int32_t kMwiEventKind = 8;
constexpr int32_t kVoiceMessageType = 2006;
constexpr int32_t kTagMailbox = 4130;
constexpr char kWakeupKind[] = "Wakeup Call";

// The notification templates: event type name of request 29 -> template name (requests 6, 30).
const std::map<std::string, std::string>& Templates() {
    // Built once on first use; several event types share one template, so KnownTemplate searches
    // the values, not the keys.
    static const std::map<std::string, std::string> templates{
        {"all messages", "MWI On"},
        {"retrieve new messages", "MWI Off"},
        {"listen to new messages", "MWI Off"},
        {"reminder", kWakeupKind},
    };
    return templates;
}

bool KnownTemplate(const std::string& name) {
    for (const auto& entry : Templates())
        if (entry.second == name) return true;
    return false;
}

// One to 32 ASCII digits; the unsigned char cast keeps bytes above 127 from comparing as negative.
bool IsMailboxNumber(const std::string& text) {
    return !text.empty() && text.size() <= 32 &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

// The 12-byte time record of request 30 (month, day, year, hour, minute, 0 as 16-bit values) as
// YYYYMMDDHHMM; empty when it is not a time.
std::string TimeOf(const std::vector<uint8_t>& record) {
    if (record.size() != 12) return std::string();
    int v[5];
    // Each value is two bytes, low byte first, so it lies in 0 to 65535 and hour and minute need
    // only upper bounds. The sixth value is never read, and each field is checked against its own
    // range only.
    for (int i = 0; i < 5; ++i) v[i] = record[2 * i] | (record[2 * i + 1] << 8);
    const int month = v[0], day = v[1], year = v[2], hour = v[3], minute = v[4];
    if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1601 || year > 9999 || hour > 23 || minute > 59)
        return std::string();
    char text[64];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d", year, month, day, hour, minute);
    return text;
}

// Empty when the path cannot be resolved, for instance when the file does not exist, so callers
// treat an empty result as no match.
std::string CanonicalPath(const std::string& native) {
    std::error_code ec;
    const fs::path resolved = fs::canonical(native, ec);
    return ec ? std::string() : resolved.string();
}

}  // namespace

MessageServerStandIn::MessageServerStandIn(const std::string& host, uint16_t port, RequestLog& log)
    : log_(log), listener_(host, port) {
    listener_.start([this](Poco::Net::StreamSocket& socket) { Serve(socket); }, kMaxRequestConnections);
}

MessageServerStandIn::~MessageServerStandIn() { listener_.stop(); }

// Prunes first, so wakeupsCancelled includes event files deleted since the last request.
MessageServerCounts MessageServerStandIn::Counts() {
    std::lock_guard<std::mutex> lock(mutex_);
    Prune();
    return counts_;
}

void MessageServerStandIn::Serve(Poco::Net::StreamSocket& socket) {
    // One request per connection: both timeouts and the read deadline bound how long a slow peer
    // can hold this thread.
    socket.setReceiveTimeout(Poco::Timespan(kRequestSeconds, 0));
    socket.setSendTimeout(Poco::Timespan(kRequestSeconds, 0));
    const PEERKIT::PacketRequest request = PEERKIT::ReadPacketRequest(
        socket, kMaxRequestPayload, std::chrono::steady_clock::now() + std::chrono::seconds(kRequestSeconds));
    // A request that never arrived whole is dropped, and it is logged only when some bytes came.
    if (!request.Whole()) {
        if (!request.wire.empty())
            log_.Line("msgserver", "packet of " + std::to_string(request.wire.size()) + " bytes; connection closed");
        return;
    }
    if (request.refused) {
        log_.Line("msgserver", "request " + std::to_string(request.Code()) + " announces a payload of " +
                                   std::to_string(request.Announced()) + " bytes; connection closed");
        return;
    }
    // A payload whose size differs from the announced one is refused rather than answered from
    // partial data.
    if (static_cast<int64_t>(request.payload.size()) != request.Announced()) {
        log_.Line("msgserver", "request " + std::to_string(request.Code()) + " sent " +
                                   std::to_string(request.payload.size()) + " of " +
                                   std::to_string(request.Announced()) + " payload bytes; connection closed");
        return;
    }
    std::string note;
    const PEERKIT::PacketReply reply = Answer(request, note);
    log_.Line("msgserver", "request " + std::to_string(request.Code()) + " " + note + " -> result " +
                               std::to_string(PEERKIT::LoadLe32(reply.Wire().data() + 4)));
    const std::vector<uint8_t> bytes = reply.Bytes();
    // Send errors are ignored, because the connection ends when Serve returns either way.
    try {
        PEERKIT::SendAll(socket, bytes.data(), bytes.size());
    } catch (const Poco::Exception&) {
    }
}

// The caller must hold mutex_. A valid number is created on first use, so even a count query or a
// log-in adds an empty mailbox; once kMaxMailboxes exist, only known numbers resolve.
MessageServerStandIn::Mailbox* MessageServerStandIn::MailboxOf(const std::string& number) {
    if (!IsMailboxNumber(number)) return nullptr;
    auto found = mailboxes_.find(number);
    if (found != mailboxes_.end()) return &found->second;
    if (mailboxes_.size() >= kMaxMailboxes) return nullptr;
    return &mailboxes_[number];
}

PEERKIT::PacketReply MessageServerStandIn::Answer(const PEERKIT::PacketRequest& request, std::string& note) {
    const int32_t code = request.Code();
    // Read before locking because it touches only the request; most cases treat this field as a
    // mailbox number, while request 6 treats it as a template name.
    const std::string mailbox = request.TextAt(kText1, kTextSize);
    // Held across the whole switch, including Schedule, FindEvent and SdkMessage and every Prune
    // they call; those touch counts_, events_ and mailboxes_ without taking the lock themselves.
    std::lock_guard<std::mutex> lock(mutex_);
    // Every request is counted, including refused and unknown ones.
    ++counts_.requests;
    note = "mailbox " + Shown(mailbox, 40);
    PEERKIT::PacketReply reply(code, kResultOk);
    auto refuse = [&](const std::string& why) {
        note += ": " + why;
        return PEERKIT::PacketReply(code, kResultRefused);
    };

    switch (code) {
    case 3: {  // deliver a message file
        Mailbox* box = MailboxOf(mailbox);
        if (box == nullptr) return refuse("not a mailbox");
        ++box->fresh;
        ++counts_.delivered;
        note += ": message " + Shown(request.TextAt(kText2, kTextSize), 80) + " delivered";
        return reply;
    }
    case 6: {  // read a notification template
        const std::string name = mailbox;
        note = "template " + Shown(name, 40);
        // Only a kind of 3, read as a 64-bit value, together with a name that is one of the map's
        // template names, gets the 432-byte area back.
        if (request.Int64At(kKind) != kTemplateReadKind || !KnownTemplate(name)) return refuse("no such template");
        reply.SetPayload(PEERKIT::Area(kTemplateArea, {{68, 1}}, {{0, name}}));
        return reply;
    }
    case 14: {  // message counts
        Mailbox* box = MailboxOf(mailbox);
        if (box == nullptr) return refuse("not a mailbox");
        reply.SetPayload(PEERKIT::Area(kCountsArea, {{4, box->fresh}, {8, box->urgent}}));
        note += ": " + std::to_string(box->fresh) + " new, " + std::to_string(box->urgent) + " urgent";
        return reply;
    }
    case 15: {  // message data of a queued message: its key stands for its file
        const std::string key = request.TextAt(kText2, kTextSize);
        note = "data " + Shown(key, 80);
        // No file is looked up: the key is echoed back as the path, cut to 255 characters so it
        // ends before the seconds field at 256.
        reply.SetPayload(PEERKIT::Area(kMifArea, {}, {{0, key.substr(0, 255)}}));
        return reply;
    }
    case 22:   // archive the new-message queue
    case 26:   // check-out
    case 51: {  // purge
        Mailbox* box = MailboxOf(mailbox);
        if (box == nullptr) return refuse("not a mailbox");
        *box = Mailbox();
        note += ": messages cleared";
        return reply;
    }
    case 23:  // log in to the mailbox
        // Log-in only checks the number, and creates the mailbox if it is new.
        if (MailboxOf(mailbox) == nullptr) return refuse("not a mailbox");
        return reply;
    case 29: {  // create an event from the template of an event type
        const std::string type = request.TextAt(kShortText, kShortTextSize);
        note += ", event type " + Shown(type, 40);
        const auto found = Templates().find(type);
        // An unknown event type still gets result 0, only without a template name at text 2.
        if (found != Templates().end()) reply.SetBytes(kText2, found->second);
        else note += ": no template";
        return reply;
    }
    case 30:
        return Schedule(request, note);
    case 37:
        return FindEvent(request, note);
    case 56:
        return SdkMessage(request, note);
    case 57: {  // move the messages of the mailbox at 108 to the one at 236
        const std::string from = request.TextAt(kShortText, kShortTextSize);
        note = "from " + Shown(from, 40) + " to " + Shown(mailbox, 40);
        Mailbox* target = MailboxOf(mailbox);
        Mailbox* source = MailboxOf(from);
        if (target == nullptr || source == nullptr) return refuse("not a mailbox");
        // Moving a mailbox onto itself would first double and then clear it: with 3 new messages,
        // adding it to itself gives 6 and the reset leaves 0. Equal pointers therefore change
        // nothing.
        if (source != target) {
            target->fresh += source->fresh;
            target->urgent += source->urgent;
            *source = Mailbox();
        }
        return reply;
    }
    default:
        return refuse("unknown request");
    }
}

// Checks run in this order: template, mailbox, then kind. Kind 8 is only counted, while kind 5
// needs a valid 12-byte time record as its payload and a free slot before any file is written.
PEERKIT::PacketReply MessageServerStandIn::Schedule(const PEERKIT::PacketRequest& request, std::string& note) {
    const int32_t kind = request.Int32At(kKind);
    const std::string mailbox = request.TextAt(kText1, kTextSize);
    const std::string name = request.TextAt(kText2, kTextSize);
    note += ", event " + Shown(name, 40) + " kind " + std::to_string(kind);
    PEERKIT::PacketReply refused(request.Code(), kResultRefused);
    if (!KnownTemplate(name)) {
        note += ": no such template";
        return refused;
    }
    if (!IsMailboxNumber(mailbox)) {
        note += ": not a mailbox";
        return refused;
    }
    if (kind == kMwiEventKind) {
        ++counts_.notifications;
        return PEERKIT::PacketReply(request.Code(), kResultOk);
    }
    if (kind != kWakeupEventKind) {
        note += ": unknown event kind";
        return refused;
    }
    const std::string time = TimeOf(request.payload);
    if (time.empty()) {
        note += ": no valid time record";
        return refused;
    }
    // Pruning first frees the slots of wake-ups whose files were deleted.
    Prune();
    if (events_.size() >= kMaxEvents) {
        note += ": too many events";
        return refused;
    }
    const std::string folder = PLATFORM::NativePath(PLUTIL::GetDataPath("\\VMUSER", mailbox, "\\SCHEDEVENTS"));
    std::error_code ec;
    // A failed create is not checked here; it shows up as a write failure below.
    fs::create_directories(folder, ec);
    std::string file;
    // nextEvent_ persists across requests and skips names already on disk, so files from earlier
    // runs are not overwritten.
    do file = folder + "/" + std::to_string(nextEvent_++) + ".evt";
    while (fs::exists(file, ec));
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "kind=" << kWakeupKind << "\r\ntime=" << time << "\r\nmailbox=" << mailbox << "\r\ntext="
        << PLUTIL::EscapeControls(request.TextAt(kText3, kTextSize)) << "\r\n";
    out.close();
    // Checked after close, so a failed open, write or flush all end up here.
    if (!out) {
        note += ": cannot write " + file;
        return refused;
    }
    // Only events whose file was written are tracked; FindEvent and Prune both match on this file
    // path.
    events_.push_back({mailbox, file, time});
    ++counts_.wakeupsScheduled;
    note += " at " + time + " in " + file;
    return PEERKIT::PacketReply(request.Code(), kResultOk);
}

PEERKIT::PacketReply MessageServerStandIn::FindEvent(const PEERKIT::PacketRequest& request, std::string& note) {
    const std::string asked = request.TextAt(kText2, kTextSize);
    note = "event file " + Shown(asked, 120);
    // Result 0 here means not found; a match returns kResultFound, which is 1.
    PEERKIT::PacketReply none(request.Code(), 0);
    if (request.TextAt(kText1, kTextSize) != "GETMBOXEVENTS") {
        note += ": not GETMBOXEVENTS";
        return none;
    }
    Prune();
    // Paths are compared in canonical form, so another spelling of the same file still matches;
    // when the asked file is gone, canonical is empty and no event matches.
    const std::string canonical = CanonicalPath(PLATFORM::NativePath(asked));
    for (const WakeupEvent& event : events_) {
        if (canonical.empty() || CanonicalPath(event.file) != canonical) continue;
        // The record names the file as the caller did when that fits, else as the stand-in does.
        const std::string named = asked.size() <= kMaxRecordPath ? asked : event.file;
        // A name that fits neither way ends the search with a not-found reply, even though the
        // file matched.
        if (named.size() > kMaxRecordPath) {
            note += ": path longer than the event record holds";
            return none;
        }
        PEERKIT::PacketReply found(request.Code(), kResultFound);
        found.SetPayload(PEERKIT::Area(kEventRecord, {}, {{116, kWakeupKind}, {256, named}, {320, event.time}}));
        note += ": wake-up at " + event.time;
        return found;
    }
    note += ": no event";
    return none;
}

PEERKIT::PacketReply MessageServerStandIn::SdkMessage(const PEERKIT::PacketRequest& request, std::string& note) {
    // The message text runs to the first zero byte, or to the end of the payload when it has none.
    const std::string text(request.payload.begin(),
                           std::find(request.payload.begin(), request.payload.end(), uint8_t{0}));
    note = "SDK message " + Shown(text, 120);
    PLUTIL::TagTextMessage message(text);
    PLUTIL::TagTextMessage answer(message.GetMessageType());
    int32_t result = kResultOk;
    // Other message types sent under SDKMESSAGE pass with result 0 and change no mailbox.
    if (request.TextAt(kText1, kTextSize) != "SDKMESSAGE") {
        result = kResultRefused;
        note += ": not SDKMESSAGE";
    } else if (message.GetMessageType() == kVoiceMessageType) {
        // A voice message left for a mailbox: an urgent new message.
        Mailbox* box = MailboxOf(message.GetTag(kTagMailbox).AsString(std::string()));
        // The mailbox number comes from tag 4130; an empty or non-digit value is refused by
        // MailboxOf.
        if (box == nullptr) {
            result = kResultRefused;
            note += ": not a mailbox";
        } else {
            ++box->fresh;
            ++box->urgent;
            ++counts_.delivered;
        }
    }
    answer.SetInt(4024, result == kResultOk ? 0 : 10);
    const char* line = answer.SerializeText();
    std::vector<uint8_t> payload;
    // The payload keeps the terminating zero of the serialized text, which is what the length + 1
    // copies.
    if (line != nullptr) payload.assign(line, line + std::char_traits<char>::length(line) + 1);
    PEERKIT::PacketReply reply(request.Code(), result);
    reply.SetPayload(std::move(payload));
    return reply;
}

// The caller must hold mutex_. Drops events whose file no longer exists and counts each one as
// cancelled; a check that fails with an error also counts as gone, since exists then returns
// false.
void MessageServerStandIn::Prune() {
    const auto gone = std::remove_if(events_.begin(), events_.end(), [](const WakeupEvent& event) {
        std::error_code ec;
        return !fs::exists(event.file, ec);
    });
    // The distance is the number of entries moved past the new end: for example, 5 events with 2
    // deleted files add 2.
    counts_.wakeupsCancelled += std::distance(gone, events_.end());
    events_.erase(gone, events_.end());
}

}  // namespace PEERSTAND
