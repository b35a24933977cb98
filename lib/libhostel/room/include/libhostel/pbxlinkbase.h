#pragma once
// PBX link drivers: each turns one hospitality change of a room into PBX link tasks for the PBX
// link service of one profile. PBXLinkBase is the interface, the driver of every PBX type without
// one of its own, and the home of the steps the drivers share (protected, non-virtual helpers).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dbaccess/plhostel.h"
#include "dbaccess/plmailbox.h"
#include "foundation/tagmessage.h"
#include "libhostel/guestroom.h"

namespace DBACCESS {
class PBXLinkRequest;
}

namespace PELMORA {
namespace HOSTEL {

// Hospitality message types the drivers tell apart.
enum HostelMessageType : int32_t {
    MSG_CHECK_IN = 2001,
    MSG_CHECK_OUT = 2002,
    MSG_MOVE = 2016,
    MSG_CREDIT_ADD = 2043,
};

// Request tags the drivers read.
enum HostelTag : int32_t {
    TAG_COS = 4006,             // class-of-service (restriction) value
    TAG_NEAX_MOVE = 4010,
    TAG_DIDS = 4017,            // the room's DIDs, comma separated
    TAG_GUEST_ID = 4031,
    TAG_LANGUAGE = 4040,
    TAG_MAID_STATUS = 4044,
    TAG_ROOM = 4046,            // room; the source room of a move
    TAG_MWI = 4050,
    TAG_DID_ASSIGN = 4051,
    TAG_PART_OF_MOVE = 4052,
    TAG_NAME_CHANGED = 4053,
    TAG_DND = 4061,
    TAG_SOURCE = 4081,          // origin of the change (5: the PMS)
    TAG_TEXT_COUNT = 4087,
    TAG_DESTINATION = 4092,     // destination room of a move
    TAG_MESSAGE_WAITING = 4095,
    TAG_VIP = 4103,
    TAG_KEY_STATUS = 4115,
    TAG_DATA_A = 4117,
    TAG_DATA_B = 4119,
    TAG_PROFILE_ID = 4123,      // set by GuestRoom::pbxSendRequest for each driver
    TAG_CREDIT = 4130,
};

class PBXLinkBase {
public:
    PBXLinkBase(int32_t pbxType, int32_t logId);
    PBXLinkBase(const PBXLinkBase&) = default;
    PBXLinkBase& operator=(const PBXLinkBase&) = default;
    virtual ~PBXLinkBase();

    virtual bool checkIn(const PLUTIL::TagMessage& request);
    virtual bool checkOut(const PLUTIL::TagMessage& request);
    virtual bool move(const PLUTIL::TagMessage& request);
    virtual bool update(const PLUTIL::TagMessage& request);
    virtual bool query(uint32_t queryType, const std::string& room);
    virtual bool restrictionSet(const std::string& room, const std::string& profileId, const std::string& value);

    int32_t pbxTypeGet() const { return pbxType_; }
    int32_t logIdGet() const { return logId_; }

    // Whether a PBX link task the driver was to store since storeFailureClear was not stored
    // because the database failed: its write, or a read that decides what to post (the room, its
    // server, the hospitality configuration, the task's profile, the room's current class of
    // service, the operator's extension); also the room's record of a restriction it posted (its
    // "restrict" field) not written. A task left out for the data (no profile, no such room, an
    // invalid value) is no such failure, nor is a read whose document is missing or cannot be
    // decoded.
    void storeFailureClear() { storeFailed_ = false; }
    bool storeFailed() const { return storeFailed_; }

protected:
    // The text of a restriction value as the switch takes it, from the value, the room's mailbox
    // and its server's hospitality configuration.
    using RestrictionEncoder = std::function<std::string(const std::string& value, const DBACCESS::PLMailbox& mailbox,
                                                         const DBACCESS::PLHostel& hostel)>;

    // What the restriction steps found: the room's mailbox and its server's configuration.
    struct RestrictionContext {
        DBACCESS::PLMailbox mailbox;
        DBACCESS::PLHostel hostel;
        int32_t server = 0;
    };

    // Which code of the hospitality configuration.
    enum class StayCode { CheckIn, CheckOut };

    // What one operation works on: the room (tag 4046), the profile (tag 4123), the room found and
    // its server.
    struct Operation {
        std::string room;
        std::string profileId;
        std::unique_ptr<GuestRoom> guestRoom;
        int32_t server = 1;
    };

    // What a move found and posted.
    struct MovePosted {
        bool found = false;                // both rooms found
        int result = DBACCESS::DB_NO_KEY;  // nothing posted
        std::string source;
        std::string destination;
    };

    // Tag readers: a text (empty when absent), a flag (false when absent), a number (-1, or def,
    // when absent; compared as signed).
    static std::string tagText(const PLUTIL::TagMessage& request, int32_t tag);
    static bool tagFlag(const PLUTIL::TagMessage& request, int32_t tag);
    static int32_t tagNumber(const PLUTIL::TagMessage& request, int32_t tag, int32_t def = -1);

    // Room look-up: the room built with server 0 and no creation. Not found: "Could not find room
    // mailbox [room]." and null.
    std::unique_ptr<GuestRoom> roomFind(const std::string& room, const char* function, int line) const;
    // The server of a found room; 0 gives the notice and server 1.
    int32_t roomServer(const GuestRoom& room, const char* function, int line) const;

    // One post: "taskref", "mailbox" and "action" set, then the request written. 3 without a write
    // when the profile id or the mailbox is empty. A non-zero result is logged as
    // "Unable to post <what> to pbxlink for <subject> : error <result>." (subject: the mailbox
    // when empty).
    int post(DBACCESS::PBXLinkRequest& request, const std::string& profileId, const std::string& mailbox,
             int32_t action, const char* function, int line, const char* what = "change",
             const std::string& subject = std::string()) const;

    // True when the profile does not exist (a task of it is refused for the data, not the database).
    bool profileMissing(const std::string& profileId) const;
    // The hospitality configuration of a server; a failed read logs "Could not read hospitality
    // configuration for server ..." (the server as unsigned, or signed with signedServer) and
    // leaves the defaults.
    void hostelRead(DBACCESS::PLHostel& hostel, int32_t server, const char* function, int line,
                    bool signedServer = false) const;
    // A code of the configuration ("checkincode", "checkoutcode") when it counts: trimmed, not
    // empty, and the configuration's "callaccttype" is 0. Empty otherwise.
    static std::string codeCounting(const DBACCESS::PLHostel& hostel, const std::string& code);
    // True when the value is the "pbxvalue" of one of the configuration's phone codes; otherwise
    // "Phone restriction value [value] is not valid." and false.
    bool restrictionValid(const DBACCESS::PLHostel& hostel, const std::string& value, const char* function,
                          int line) const;
    // Records a posted class of service in the phone state file (a refusal is traced under the
    // driver's log id).
    void phoneStateRecord(const std::string& room, const std::string& value) const;
    // Both rooms of a move (tag 4046 source, 4092 destination), built in that order; the source is
    // tested first. A missing room logs "<prefix>Could not find source|destination room mailbox
    // [room]." and gives false. With serverNotice a source room of server 0 gives the notice.
    bool moveRoomsFind(const PLUTIL::TagMessage& request, std::string& source, std::string& destination,
                       const char* function, int line, bool serverNotice, const char* prefix = "") const;
    // The profile id of a request, or, when it is empty, the "_id" of the profile of the room's
    // tenant (empty when there is none). A profile the database failed to give is empty too, and
    // counts as a task not stored.
    std::string profileFallback(const std::string& profileId, const GuestRoom& room) const;

    // The restriction steps: the room's mailbox (any type; missing: "Could not find room mailbox
    // [room]." and false), its server's configuration and the value's validity (false when not
    // valid).
    bool restrictionPrepare(const std::string& room, const std::string& value, RestrictionContext& context,
                            const char* function, int line, bool signedServer) const;
    // Posts action 5 with "group" = text and, when the post succeeded, records text in the phone
    // state file and value as the mailbox's "restrict" and writes the mailbox. The post's result.
    int restrictionPost(RestrictionContext& context, const std::string& room, const std::string& profileId,
                        const std::string& value, const std::string& text, const char* function, int line) const;
    // The whole restriction routine with an encoder (none: the value itself); false only when the
    // mailbox is missing or the value is not valid.
    bool restrictionApply(const std::string& room, const std::string& profileId, const std::string& value,
                          const RestrictionEncoder& encoder, const char* function, int line,
                          bool signedServer = false) const;

    // Reads the room and the profile and looks the room up: false (logged) when it is not found;
    // otherwise the server, 0 giving the notice and server 1.
    bool begin(const PLUTIL::TagMessage& request, Operation& op, const char* function, int line) const;
    // One post for the operation's room and profile.
    int postOp(DBACCESS::PBXLinkRequest& task, const Operation& op, int32_t action, const char* function, int line,
               const char* what = "change") const;
    // Posts the first task of a check-in or check-out at priority 50; the request then carries 20
    // for the tasks that follow. The post's result.
    int postFirst(DBACCESS::PBXLinkRequest& task, const std::string& profileId, const std::string& room,
                  int32_t action, const char* function, int line, const char* what = "change") const;
    // One post; when it was written and the task carries a "group", that group is recorded in the
    // phone state file.
    int postRecorded(DBACCESS::PBXLinkRequest& task, const std::string& profileId, const std::string& room,
                     int32_t action, const char* function, int line) const;
    // When tag 4061 holds a value: "dnd" on for a value above 0, off otherwise, action 1. 3 without
    // a post when there is no value.
    int dndPost(const PLUTIL::TagMessage& request, DBACCESS::PBXLinkRequest& task, const Operation& op,
                const char* function, int line, const char* what = "change") const;
    // "priority" 20, "dnd" on, action 1.
    int dndOnPost(DBACCESS::PBXLinkRequest& task, const std::string& profileId, const std::string& room,
                  const char* function, int line, const char* what = "change") const;

    // The check-in or check-out code of the server's configuration when it counts (trimmed, not
    // empty, no call accounting); empty otherwise. A failed read logs and leaves the defaults.
    std::string stayCode(int32_t server, StayCode which, const char* function, int line) const;
    // That code, when it counts, through the restrictionSet slot, after pauseMs.
    void stayCodeApply(const std::string& room, const std::string& profileId, int32_t server, StayCode which,
                       const char* function, int line, uint32_t pauseMs = 0);
    // The restriction task of a check-in or check-out: "group" the stay code when it counts, "dnd"
    // on; a written code is recorded in the phone state file.
    int stayRestrictionPost(DBACCESS::PBXLinkRequest& task, const Operation& op, StayCode which,
                            const char* function, int line) const;
    // Check-in, then its restriction task (stayRestrictionPost) on the same task; a check-in that
    // is part of a move is one update task instead. False when the room is not found.
    bool checkInRestricted(const PLUTIL::TagMessage& request, DBACCESS::PBXLinkRequest& task,
                           const char* function, int line) const;
    // Check-out as a name-keeping switch takes it: check-out at 50, then name and do-not-disturb at
    // 20 (dndOff sets "dnd" false, which the task then does not carry), then the check-out code
    // through the restriction slot. False when the room is not found.
    bool checkOutOrdered(const PLUTIL::TagMessage& request, bool dndOff, const char* function, int line);

    // A class-of-service value when it is one of the server's phone codes; otherwise the invalid
    // value is logged and the result is empty. An empty value stays empty without a read.
    std::string cosChecked(const std::string& value, int32_t server, const char* function, int line) const;
    // An update's class of service (validated) and DND as one restriction task: "group" the value,
    // "dnd" on when any DND value is present and, with textCount, "mwi" the text count (-1 when
    // absent). Nothing when none of them is there; a written group is recorded.
    void cosDndPost(const PLUTIL::TagMessage& request, const Operation& op, bool textCount, const char* function,
                    int line) const;

    // Both rooms of a move (4046 source, 4092 destination) and one move task from the source with
    // "tomailbox" the destination, on the given task. serverNotice: a source room of server 0
    // gives the notice; prefix opens the missing-room lines.
    MovePosted movePost(const PLUTIL::TagMessage& request, DBACCESS::PBXLinkRequest& task, int32_t action,
                        const char* function, int line, bool serverNotice = true, const char* prefix = "") const;
    // "Posted room move to pbxlink, from <source> to <destination>." when the move task was written.
    void movePostedNote(const MovePosted& move, const char* function, int line) const;

    // A check-in or check-out task at priority 50 for the room of tag 4046, with the profile of
    // tag 4123 or, when that is empty, the profile of the room's tenant. No server is read. False
    // when the room is not found.
    bool tenantStayPost(const PLUTIL::TagMessage& request, int32_t action, const char* function, int line) const;

    // A room status query: the room must be given and be a guest room (looked up with server 0,
    // never created), the type supported and the room's tenant (as stored) have a profile; then
    // one task of the action for that profile. True only when it was written; a room or profile
    // the database failed to read is a store failure.
    bool queryPost(const std::string& room, uint32_t queryType, bool typeSupported, int32_t action,
                   const char* function, int line) const;

    // Notes that a task was not stored for a database failure (see storeFailed).
    void storeFailureNote() const { storeFailed_ = true; }

private:
    int32_t pbxType_;
    int32_t logId_;
    mutable bool storeFailed_ = false;
};

}  // namespace HOSTEL
}  // namespace PELMORA
