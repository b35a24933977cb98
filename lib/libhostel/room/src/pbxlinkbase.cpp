/*
 * Turns hotel requests, read as tag messages, into PBX link tasks written to the database, and
 * holds the steps that the specific drivers share. A usual operation calls begin, which reads the
 * room and profile tags, finds the guest room and picks its server, and then one or more post
 * calls that fill a PBXLinkRequest and write it as a task. Several posts often reuse one request
 * object, so fields set for an earlier action carry into the later ones. Restriction changes run
 * restrictionPrepare (mailbox, server, hospitality configuration, value check) and then
 * restrictionPost (task, phone state, mailbox record). A failed database read or write calls
 * storeFailureNote, which is kept apart from "not found".
 */
#include "libhostel/pbxlinkbase.h"

#include <exception>

#include "dbaccess/pbxlinkrequest.h"
#include "dbaccess/plprofile.h"
#include "dbaccess/pltenant.h"
#include "foundation/plfunc.h"
#include "foundation/tracelog.h"
#include "hostellog.h"
#include "libhostel/phonecos.h"
#include "platform/process.h"

namespace PELMORA {
namespace HOSTEL {

using hostellog::Printable;

PBXLinkBase::PBXLinkBase(int32_t pbxType, int32_t logId) : pbxType_(pbxType), logId_(logId) {}

PBXLinkBase::~PBXLinkBase() = default;

// --- tag readers -----------------------------------------------------------------------------

std::string PBXLinkBase::tagText(const PLUTIL::TagMessage& request, int32_t tag) {
    // The empty default makes a missing tag read as empty text, which the later steps treat as
    // "not given".
    return request.GetTag(tag).AsString(std::string());
}

bool PBXLinkBase::tagFlag(const PLUTIL::TagMessage& request, int32_t tag) { return request.GetTag(tag).AsBool(false); }

int32_t PBXLinkBase::tagNumber(const PLUTIL::TagMessage& request, int32_t tag, int32_t def) {
    // Read as unsigned and returned as int32_t. Callers treat a negative result as "not given".
    return request.GetTag(tag).AsUInt(def);
}

// --- common steps ----------------------------------------------------------------------------

std::unique_ptr<GuestRoom> PBXLinkBase::roomFind(const std::string& room, const char* function, int line) const {
    // Constructing GuestRoom performs the lookup: found means the room is known, and loadFailed
    // means the read itself failed. Both cases return null and trace the same line, but only a
    // failed read is noted as a storage failure.
    auto guestRoom = std::make_unique<GuestRoom>(room, logId_, 0, false);
    if (guestRoom->found) return guestRoom;
    if (guestRoom->loadFailed) storeFailureNote();
    TraceLogF(logId_, PLUTIL::kTraceError, "%s(%d) Could not find room mailbox [%s].", function, line,
              Printable(room).c_str());
    return nullptr;
}

int32_t PBXLinkBase::roomServer(const GuestRoom& room, const char* function, int line) const {
    // A server of 0 means none is configured. A notice is traced and server 1 is used.
    if (room.serverNumber != 0) return room.serverNumber;
    TraceLogF(logId_, PLUTIL::kTraceNotice, "%s(%d) PMS server id not configured for room [%s]; assuming server 1.",
              function, line, Printable(room.room).c_str());
    return 1;
}

int PBXLinkBase::post(DBACCESS::PBXLinkRequest& request, const std::string& profileId, const std::string& mailbox,
                      int32_t action, const char* function, int line, const char* what,
                      const std::string& subject) const {
    int result = DBACCESS::DB_NO_KEY;
    // With an empty profile or mailbox, nothing is written and DB_NO_KEY is returned; that code is
    // traced below like any other failure.
    if (!profileId.empty() && !mailbox.empty()) {
        request.taskref = profileId;
        request.mailbox = mailbox;
        request.action.Set(action);
        std::string error;
        result = request.Write(error);
        // A write refused because the profile does not exist is a configuration gap, not a storage
        // failure, so it is not noted as one.
        if (result != DBACCESS::DB_OK && !profileMissing(profileId)) storeFailureNote();
    }
    if (result != 0)
        TraceLogF(logId_, PLUTIL::kTraceError, "%s(%d) Unable to post %s to pbxlink for %s : error %d.", function, line,
                  what, Printable(subject.empty() ? mailbox : subject).c_str(), result);
    return result;
}

bool PBXLinkBase::profileMissing(const std::string& profileId) const {
    // A task's write reads its profile first and refuses a task of a profile that does not exist.
    DBACCESS::PLProfile profile;
    std::string error;
    profile.Read(profileId, error);
    // Only Missing counts. A failed profile read returns false, so the caller still notes the
    // write as a storage failure.
    return profile.lastRead == DBACCESS::ReadOutcome::Missing;
}

void PBXLinkBase::hostelRead(DBACCESS::PLHostel& hostel, int32_t server, const char* function, int line,
                             bool signedServer) const {
    hostellog::ReadHostel(hostel, server, logId_, function, line, signedServer);
    // A failed read leaves the configuration at its defaults. It is noted as a storage failure,
    // unlike a configuration that is missing.
    if (hostel.ReadFailed()) storeFailureNote();
}

std::string PBXLinkBase::codeCounting(const DBACCESS::PLHostel& hostel, const std::string& code) {
    // For example, " 7 \n" gives "7" when callaccttype is 0. Any non-zero callaccttype returns an
    // empty code, which callers treat as "no code to apply".
    const std::string trimmed = PLUTIL::Trim(code, " \t\r\n\f\v");
    if (trimmed.empty() || hostel.callaccttype.value != 0) return std::string();
    return trimmed;
}

bool PBXLinkBase::restrictionValid(const DBACCESS::PLHostel& hostel, const std::string& value, const char* function,
                                   int line) const {
    // A value is valid only if it is non-empty and the phone codes hold an entry with that PBX
    // value, whose own pbxvalue is non-empty.
    if (!value.empty() && !hostel.phoneCodes.FindByPbxValue(value).pbxvalue.value.empty()) return true;
    TraceLogF(logId_, PLUTIL::kTraceError, "%s(%d) Phone restriction value [%s] is not valid.", function, line,
              Printable(value).c_str());
    return false;
}

void PBXLinkBase::phoneStateRecord(const std::string& room, const std::string& value) const {
    ::PhoneCollection phones;
    // The collection is loaded again on each call, so the state is set against current data.
    phones.load();
    phones.stateSet(room, value, logId_);
}

bool PBXLinkBase::moveRoomsFind(const PLUTIL::TagMessage& request, std::string& source, std::string& destination,
                                const char* function, int line, bool serverNotice, const char* prefix) const {
    source = tagText(request, TAG_ROOM);
    destination = tagText(request, TAG_DESTINATION);
    const GuestRoom from(source, logId_, 0, false);
    const GuestRoom to(destination, logId_, 0, false);
    // Both rooms are looked up before either test, so a failed read of the destination is noted
    // even when the source is not found.
    if (from.loadFailed || to.loadFailed) storeFailureNote();
    if (!from.found) {
        TraceLogF(logId_, PLUTIL::kTraceError, "%s(%d) %sCould not find source room mailbox [%s].", function, line,
                  prefix, Printable(source).c_str());
        return false;
    }
    if (!to.found) {
        TraceLogF(logId_, PLUTIL::kTraceError, "%s(%d) %sCould not find destination room mailbox [%s].", function,
                  line, prefix, Printable(destination).c_str());
        return false;
    }
    // Called only for its notice when the server is 0; the returned server is not used here.
    if (serverNotice) roomServer(from, function, line);
    return true;
}

std::string PBXLinkBase::profileFallback(const std::string& profileId, const GuestRoom& room) const {
    // A profile given in the request wins. Otherwise the room tenant's profile is used, and an
    // empty id makes the later post return DB_NO_KEY.
    if (!profileId.empty()) return profileId;
    const DBACCESS::PLProfile profile = DBACCESS::ProfileOfTenant(room.tenantIdGet());
    if (profile.ReadFailed()) {
        // Not read is not "no profile": the task this would name is not stored.
        LogDBError(PL_FUNC, __LINE__, "The PBX link profile of room " + Printable(room.room) + " could not be read");
        storeFailureNote();
    }
    return profile.GetId();
}

// --- restriction steps -----------------------------------------------------------------------

bool PBXLinkBase::restrictionPrepare(const std::string& room, const std::string& value, RestrictionContext& context,
                                     const char* function, int line, bool signedServer) const {
    std::string error;
    DBACCESS::ReadOutcome outcome = DBACCESS::ReadOutcome::Failed;
    // The mailbox read may throw. The exception's text is kept, and outcome stays Failed, so the
    // thrown case and a failed read take the same path below.
    try {
        context.mailbox.Read(room, error);
        outcome = context.mailbox.lastRead;
    } catch (const std::exception& e) {
        error = DBACCESS::ExceptionText(e);
    }
    if (outcome == DBACCESS::ReadOutcome::Failed) {
        // Whether the room exists is not known: nothing is posted, and the task counts as not stored.
        LogDBError(function, line,
                   "Room " + Printable(room) + " could not be read: " +
                       (error.empty() ? std::string("Unable to connect") : hostellog::WriteError(error)));
        // Reset, so that a partly read mailbox is not used by anything that holds the context.
        context.mailbox.Init();
        storeFailureNote();
        return false;
    }
    // A mailbox type that is not set, or an empty number, means the room is not found. This is
    // traced only and is not a storage failure.
    if (context.mailbox.type.value == DBACCESS::MAILBOX_TYPE_NOT_SET || context.mailbox.number.value.empty()) {
        TraceLogF(logId_, PLUTIL::kTraceError, "%s(%d) Could not find room mailbox [%s].", function, line,
                  Printable(room).c_str());
        return false;
    }
    if (DBACCESS::ReadPmsIdOfMailbox(room, context.server) == DBACCESS::ReadOutcome::Failed) {
        // Without its server the room's phone codes are unknown: nothing is posted.
        LogDBError(function, line, "The server of room " + Printable(room) + " could not be read.");
        storeFailureNote();
        return false;
    }
    // A failed configuration read is noted but does not stop the step: validation then runs
    // against the default phone codes.
    hostelRead(context.hostel, context.server, function, line, signedServer);
    return restrictionValid(context.hostel, value, function, line);
}

int PBXLinkBase::restrictionPost(RestrictionContext& context, const std::string& room, const std::string& profileId,
                                 const std::string& value, const std::string& text, const char* function,
                                 int line) const {
    DBACCESS::PBXLinkRequest request;
    request.group = text;
    const int result = post(request, profileId, room, DBACCESS::PBXACTION_RESTRICTION, function, line);
    // A failed post records no phone state and leaves the mailbox record untouched.
    if (result != 0) return result;

    // The phone state gets the encoded text, while the mailbox record keeps the raw value.
    phoneStateRecord(room, text);
    context.mailbox.room.restrict = value;
    std::string error;
    // A failed mailbox write is traced and noted only; the post has already succeeded, so its
    // result is still returned.
    if (context.mailbox.Write(error) != 0) {
        storeFailureNote();
        TraceLogF(logId_, PLUTIL::kTraceError,
                  "%s(%d) Error updating phone restriction in the mailbox record for room %s:  %s.", function, line,
                  Printable(room).c_str(), hostellog::WriteError(error).c_str());
    }
    return result;
}

bool PBXLinkBase::restrictionApply(const std::string& room, const std::string& profileId, const std::string& value,
                                   const RestrictionEncoder& encoder, const char* function, int line,
                                   bool signedServer) const {
    RestrictionContext context;
    if (!restrictionPrepare(room, value, context, function, line, signedServer)) return false;
    // With no encoder, the raw value is posted as the text.
    const std::string text = encoder ? encoder(value, context.mailbox, context.hostel) : value;
    // The post's result is ignored: once preparation passes, the call returns true whatever the
    // post did.
    restrictionPost(context, room, profileId, value, text, function, line);
    return true;
}

// --- shared driver steps ----------------------------------------------------------------------

namespace {
// The first task of a sequence is posted at 50 and the later ones at 20.
constexpr int32_t kFirstPriority = 50;
constexpr int32_t kNextPriority = 20;
}  // namespace

bool PBXLinkBase::begin(const PLUTIL::TagMessage& request, Operation& op, const char* function, int line) const {
    op.room = tagText(request, TAG_ROOM);
    op.profileId = tagText(request, TAG_PROFILE_ID);
    op.guestRoom = roomFind(op.room, function, line);
    if (!op.guestRoom) return false;
    op.server = roomServer(*op.guestRoom, function, line);
    return true;
}

int PBXLinkBase::postOp(DBACCESS::PBXLinkRequest& task, const Operation& op, int32_t action, const char* function,
                        int line, const char* what) const {
    return post(task, op.profileId, op.room, action, function, line, what);
}

int PBXLinkBase::postFirst(DBACCESS::PBXLinkRequest& task, const std::string& profileId, const std::string& room,
                           int32_t action, const char* function, int line, const char* what) const {
    // The priority is set before the post and put back after it, so later posts on the same reused
    // task go at 20. For example, in checkOutOrdered the checkout goes at 50 and the name and DND
    // at 20.
    task.priority.Set(kFirstPriority);
    const int result = post(task, profileId, room, action, function, line, what);
    task.priority.Set(kNextPriority);
    return result;
}

int PBXLinkBase::postRecorded(DBACCESS::PBXLinkRequest& task, const std::string& profileId, const std::string& room,
                              int32_t action, const char* function, int line) const {
    const int result = post(task, profileId, room, action, function, line);
    const std::string group = task.group.GetValue();
    // The phone state is recorded only when the post succeeded and the task carries a group.
    if (result == 0 && !group.empty()) phoneStateRecord(room, group);
    return result;
}

int PBXLinkBase::dndOnPost(DBACCESS::PBXLinkRequest& task, const std::string& profileId, const std::string& room,
                           const char* function, int line, const char* what) const {
    task.priority.Set(kNextPriority);
    task.dnd.Set(true);
    return post(task, profileId, room, DBACCESS::PBXACTION_DND, function, line, what);
}

std::string PBXLinkBase::stayCode(int32_t server, StayCode which, const char* function, int line) const {
    DBACCESS::PLHostel hostel;
    hostelRead(hostel, server, function, line);
    return codeCounting(hostel, which == StayCode::CheckIn ? hostel.checkincode.GetValue()
                                                           : hostel.checkoutcode.GetValue());
}

void PBXLinkBase::stayCodeApply(const std::string& room, const std::string& profileId, int32_t server,
                                StayCode which, const char* function, int line, uint32_t pauseMs) {
    const std::string code = stayCode(server, which, function, line);
    // An empty code, whether blank, disabled by callaccttype or missing from the configuration,
    // applies nothing.
    if (code.empty()) return;
    if (pauseMs > 0) PLATFORM::Sleep(pauseMs);
    // This goes through restrictionSet, which builds its own task rather than using the caller's.
    restrictionSet(room, profileId, code);
}

int PBXLinkBase::stayRestrictionPost(DBACCESS::PBXLinkRequest& task, const Operation& op, StayCode which,
                                     const char* function, int line) const {
    const std::string code = stayCode(op.server, which, function, line);
    // An empty code leaves whatever group the reused task already holds.
    if (!code.empty()) task.group = code;
    task.dnd.Set(true);
    return postRecorded(task, op.profileId, op.room, DBACCESS::PBXACTION_RESTRICTION, function, line);
}

bool PBXLinkBase::checkInRestricted(const PLUTIL::TagMessage& request, DBACCESS::PBXLinkRequest& task,
                                    const char* function, int line) const {
    Operation op;
    if (!begin(request, op, function, line)) return false;
    // As part of a move, only an update is posted: no check-in and no restriction.
    if (tagFlag(request, TAG_PART_OF_MOVE)) {
        postOp(task, op, DBACCESS::PBXACTION_UPDATE, function, line);
        return true;
    }
    postOp(task, op, DBACCESS::PBXACTION_CHECKIN, function, line);
    // The same task goes on from the check-in, so its fields carry into the restriction post.
    stayRestrictionPost(task, op, StayCode::CheckIn, function, line);
    return true;
}

bool PBXLinkBase::checkOutOrdered(const PLUTIL::TagMessage& request, bool dndOff, const char* function, int line) {
    Operation op;
    if (!begin(request, op, function, line)) return false;
    DBACCESS::PBXLinkRequest task;
    // Order: checkout at the first priority, then name and DND on the same task, then the
    // check-out code through restrictionSet in a task of its own.
    postFirst(task, op.profileId, op.room, DBACCESS::PBXACTION_CHECKOUT, function, line);
    postOp(task, op, DBACCESS::PBXACTION_NAME, function, line);
    // When dndOff is false, the DND post sends whatever DND value the task already holds.
    if (dndOff) task.dnd.Set(false);
    postOp(task, op, DBACCESS::PBXACTION_DND, function, line);
    stayCodeApply(op.room, op.profileId, op.server, StayCode::CheckOut, function, line);
    return true;
}

std::string PBXLinkBase::cosChecked(const std::string& value, int32_t server, const char* function, int line) const {
    // An empty value is returned at once, without reading the configuration.
    if (value.empty()) return value;
    DBACCESS::PLHostel hostel;
    hostelRead(hostel, server, function, line);
    return restrictionValid(hostel, value, function, line) ? value : std::string();
}

void PBXLinkBase::cosDndPost(const PLUTIL::TagMessage& request, const Operation& op, bool textCount,
                             const char* function, int line) const {
    const std::string cos = cosChecked(tagText(request, TAG_COS), op.server, function, line);
    const int32_t dnd = tagNumber(request, TAG_DND);
    const int32_t count = textCount ? tagNumber(request, TAG_TEXT_COUNT) : -1;
    // With no valid COS, no DND and no count, no task is posted at all.
    if (cos.empty() && dnd < 0 && count < 0) return;

    DBACCESS::PBXLinkRequest task;
    if (!cos.empty()) task.group = cos;
    if (dnd >= 0) task.dnd.Set(true);  // any value present sends "dnd" on
    // Without textCount, the MWI field stays unset.
    if (textCount) task.mwi.Set(count);
    postRecorded(task, op.profileId, op.room, DBACCESS::PBXACTION_RESTRICTION, function, line);
}

PBXLinkBase::MovePosted PBXLinkBase::movePost(const PLUTIL::TagMessage& request, DBACCESS::PBXLinkRequest& task,
                                              int32_t action, const char* function, int line, bool serverNotice,
                                              const char* prefix) const {
    MovePosted move;
    move.found = moveRoomsFind(request, move.source, move.destination, function, line, serverNotice, prefix);
    if (!move.found) return move;
    task.tomailbox = move.destination;
    // The profile comes straight from the tag, with no tenant fallback, and the task is posted
    // under the source room with the destination in tomailbox.
    move.result = post(task, tagText(request, TAG_PROFILE_ID), move.source, action, function, line);
    return move;
}

int PBXLinkBase::dndPost(const PLUTIL::TagMessage& request, DBACCESS::PBXLinkRequest& task, const Operation& op,
                         const char* function, int line, const char* what) const {
    const int32_t dnd = tagNumber(request, TAG_DND);
    // A DND tag that is absent gives DB_NO_KEY and posts nothing. Otherwise any positive value
    // turns DND on and 0 turns it off.
    if (dnd < 0) return DBACCESS::DB_NO_KEY;
    task.dnd.Set(dnd > 0);
    return postOp(task, op, DBACCESS::PBXACTION_DND, function, line, what);
}

void PBXLinkBase::movePostedNote(const MovePosted& move, const char* function, int line) const {
    // The line is traced only when both rooms were found and the post succeeded.
    if (move.found && move.result == 0)
        TraceLogF(logId_, PLUTIL::kTraceInfo, "%s(%d) Posted room move to pbxlink, from %s to %s.", function, line,
                  Printable(move.source).c_str(), Printable(move.destination).c_str());
}

bool PBXLinkBase::tenantStayPost(const PLUTIL::TagMessage& request, int32_t action, const char* function,
                                 int line) const {
    const std::string room = tagText(request, TAG_ROOM);
    const std::unique_ptr<GuestRoom> guestRoom = roomFind(room, function, line);
    if (!guestRoom) return false;
    // An empty profile tag falls back to the room tenant's profile.
    const std::string profileId = profileFallback(tagText(request, TAG_PROFILE_ID), *guestRoom);
    DBACCESS::PBXLinkRequest task;
    postFirst(task, profileId, room, action, function, line);
    return true;
}

bool PBXLinkBase::queryPost(const std::string& room, uint32_t queryType, bool typeSupported, int32_t action,
                            const char* function, int line) const {
    if (room.empty()) {
        TraceLogF(logId_, PLUTIL::kTraceError, "%s(%d) No room/mailbox specified; query failed.", function, line);
        return false;
    }
    const GuestRoom guestRoom(room, logId_, 0, true);
    if (guestRoom.loadFailed) storeFailureNote();
    if (!guestRoom.found) {
        TraceLogF(logId_, PLUTIL::kTraceError, "%s(%d) Specified mailbox does not exist or is not of type Guest : %s.",
                  function, line, Printable(room).c_str());
        return false;
    }
    if (!typeSupported) {
        TraceLogF(logId_, PLUTIL::kTraceError, "%s(%d) Specified query type not supported : %u.", function, line,
                  queryType);
        return false;
    }
    // Queries always use the tenant's profile; there is no profile tag to take it from.
    const DBACCESS::PLProfile profile = DBACCESS::ProfileOfTenant(guestRoom.tenantIdGet());
    const std::string profileId = profile.GetId();
    if (profile.ReadFailed()) storeFailureNote();
    if (profileId.empty()) {
        TraceLogF(logId_, PLUTIL::kTraceError, "%s(%d) Unable to read profile for mailbox : %s.", function, line,
                  Printable(room).c_str());
        return false;
    }
    DBACCESS::PBXLinkRequest task;
    // Succeeds only when the task was written; every earlier refusal returns false.
    return post(task, profileId, room, action, function, line) == 0;
}

// --- the base driver -------------------------------------------------------------------------

bool PBXLinkBase::checkIn(const PLUTIL::TagMessage& request) {
    Operation op;
    if (!begin(request, op, PL_FUNC, __LINE__)) return false;

    DBACCESS::PBXLinkRequest task;
    if (tagFlag(request, TAG_NAME_CHANGED)) postOp(task, op, DBACCESS::PBXACTION_NAME, PL_FUNC, __LINE__);
    // During a move, the check-in code is not applied again.
    if (!tagFlag(request, TAG_PART_OF_MOVE))
        stayCodeApply(op.room, op.profileId, op.server, StayCode::CheckIn, PL_FUNC, __LINE__);
    dndPost(request, task, op, PL_FUNC, __LINE__);
    if (tagFlag(request, TAG_VIP)) postOp(task, op, DBACCESS::PBXACTION_VIP, PL_FUNC, __LINE__);
    return true;
}

bool PBXLinkBase::checkOut(const PLUTIL::TagMessage& request) {
    Operation op;
    if (!begin(request, op, PL_FUNC, __LINE__)) return false;

    DBACCESS::PBXLinkRequest task;
    // Unlike checkOutOrdered, this posts no checkout action, only the name change and DND off,
    // then the check-out code.
    postOp(task, op, DBACCESS::PBXACTION_NAME, PL_FUNC, __LINE__);
    task.dnd.Set(false);
    postOp(task, op, DBACCESS::PBXACTION_DND, PL_FUNC, __LINE__);
    stayCodeApply(op.room, op.profileId, op.server, StayCode::CheckOut, PL_FUNC, __LINE__);
    return true;
}

// Does nothing and reports success.
bool PBXLinkBase::move(const PLUTIL::TagMessage&) { return true; }

bool PBXLinkBase::update(const PLUTIL::TagMessage& request) {
    Operation op;
    if (!begin(request, op, PL_FUNC, __LINE__)) return false;

    DBACCESS::PBXLinkRequest task;
    if (tagFlag(request, TAG_NAME_CHANGED)) postOp(task, op, DBACCESS::PBXACTION_NAME, PL_FUNC, __LINE__);
    const std::string cos = tagText(request, TAG_COS);
    // A given COS goes through restrictionSet as a separate task, not on the reused task.
    if (!cos.empty()) restrictionSet(op.room, op.profileId, cos);
    dndPost(request, task, op, PL_FUNC, __LINE__);
    if (tagFlag(request, TAG_VIP)) postOp(task, op, DBACCESS::PBXACTION_VIP, PL_FUNC, __LINE__);
    const int32_t mwi = tagNumber(request, TAG_MWI);
    // A negative MWI, which means the tag was not given, sends nothing.
    if (mwi >= 0) {
        task.mwi.Set(mwi);
        postOp(task, op, DBACCESS::PBXACTION_MWI, PL_FUNC, __LINE__);
    }
    if (tagFlag(request, TAG_MAID_STATUS)) postOp(task, op, DBACCESS::PBXACTION_MAID_STATUS, PL_FUNC, __LINE__);
    return true;
}

// Does nothing and reports success.
bool PBXLinkBase::query(uint32_t, const std::string&) { return true; }

bool PBXLinkBase::restrictionSet(const std::string& room, const std::string& profileId, const std::string& value) {
    // No encoder, so the raw value is posted. A failed configuration read traces the server as
    // signed.
    return restrictionApply(room, profileId, value, RestrictionEncoder(), PL_FUNC, __LINE__, true);
}

}  // namespace HOSTEL
}  // namespace PELMORA
