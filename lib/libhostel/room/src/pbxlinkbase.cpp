#include "libhostel/pbxlinkbase.h"

#include <exception>

#include "dbaccess/pbxlinkrequest.h"
#include "dbaccess/plprofile.h"
#include "dbaccess/pltenant.h"
#include "foundation/plfunc.h"
#include "foundation/tracelog.h"
#include "hostellog.h"
#include "libhostel/guestroom.h"
#include "libhostel/phonecos.h"

namespace PELMORA {
namespace HOSTEL {

using hostellog::Printable;

PBXLinkBase::PBXLinkBase(int32_t pbxType, int32_t logId) : pbxType_(pbxType), logId_(logId) {}

PBXLinkBase::~PBXLinkBase() = default;

// --- tag readers -----------------------------------------------------------------------------

std::string PBXLinkBase::tagText(const PLUTIL::TagMessage& request, int32_t tag) {
    return request.GetTag(tag).AsString(std::string());
}

bool PBXLinkBase::tagFlag(const PLUTIL::TagMessage& request, int32_t tag) { return request.GetTag(tag).AsBool(false); }

int32_t PBXLinkBase::tagNumber(const PLUTIL::TagMessage& request, int32_t tag, int32_t def) {
    return request.GetTag(tag).AsUInt(def);
}

// --- common steps ----------------------------------------------------------------------------

std::unique_ptr<GuestRoom> PBXLinkBase::roomFind(const std::string& room, const char* function, int line) const {
    auto guestRoom = std::make_unique<GuestRoom>(room, logId_, 0, false);
    if (guestRoom->found) return guestRoom;
    TraceLogF(logId_, PLUTIL::kTraceError, "%s(%d) Could not find room mailbox [%s].", function, line,
              Printable(room).c_str());
    return nullptr;
}

int32_t PBXLinkBase::roomServer(const GuestRoom& room, const char* function, int line) const {
    if (room.serverNumber != 0) return room.serverNumber;
    TraceLogF(logId_, PLUTIL::kTraceNotice, "%s(%d) PMS server id not configured for room [%s]; assuming server 1.",
              function, line, Printable(room.room).c_str());
    return 1;
}

int PBXLinkBase::post(DBACCESS::PBXLinkRequest& request, const std::string& profileId, const std::string& mailbox,
                      int32_t action, const char* function, int line, const char* what,
                      const std::string& subject) const {
    int result = DBACCESS::DB_NO_KEY;
    if (!profileId.empty() && !mailbox.empty()) {
        request.taskref = profileId;
        request.mailbox = mailbox;
        request.action.Set(action);
        std::string error;
        result = request.Write(error);
    }
    if (result != 0)
        TraceLogF(logId_, PLUTIL::kTraceError, "%s(%d) Unable to post %s to pbxlink for %s : error %d.", function, line,
                  what, Printable(subject.empty() ? mailbox : subject).c_str(), result);
    return result;
}

void PBXLinkBase::hostelRead(DBACCESS::PLHostel& hostel, int32_t server, const char* function, int line,
                             bool signedServer) const {
    std::string error;
    if (hostel.ReadServer(server, error) == 0) return;
    if (signedServer)
        TraceLogF(logId_, PLUTIL::kTraceError,
                  "%s(%d) Could not read hospitality configuration for server %d; assuming default values.", function,
                  line, server);
    else
        TraceLogF(logId_, PLUTIL::kTraceError,
                  "%s(%d) Could not read hospitality configuration for server %u; assuming default values.", function,
                  line, static_cast<uint32_t>(server));
}

std::string PBXLinkBase::codeCounting(const DBACCESS::PLHostel& hostel, const std::string& code) {
    const std::string trimmed = PLUTIL::Trim(code, " \t\r\n\f\v");
    if (trimmed.empty() || hostel.callaccttype.value != 0) return std::string();
    return trimmed;
}

bool PBXLinkBase::restrictionValid(const DBACCESS::PLHostel& hostel, const std::string& value, const char* function,
                                   int line) const {
    if (!value.empty() && !hostel.phoneCodes.FindByPbxValue(value).pbxvalue.value.empty()) return true;
    TraceLogF(logId_, PLUTIL::kTraceError, "%s(%d) Phone restriction value [%s] is not valid.", function, line,
              Printable(value).c_str());
    return false;
}

void PBXLinkBase::phoneStateRecord(const std::string& room, const std::string& value) {
    ::PhoneCollection phones;
    phones.load();
    phones.stateSet(room, value);
}

bool PBXLinkBase::moveRoomsFind(const PLUTIL::TagMessage& request, std::string& source, std::string& destination,
                                const char* function, int line, bool serverNotice, const char* prefix) const {
    source = tagText(request, TAG_ROOM);
    destination = tagText(request, TAG_DESTINATION);
    const GuestRoom from(source, logId_, 0, false);
    const GuestRoom to(destination, logId_, 0, false);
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
    if (serverNotice) roomServer(from, function, line);
    return true;
}

std::string PBXLinkBase::profileFallback(const std::string& profileId, const GuestRoom& room) {
    if (!profileId.empty()) return profileId;
    return DBACCESS::ProfileOfTenant(room.tenantIdGet()).GetId();
}

// --- restriction steps -----------------------------------------------------------------------

bool PBXLinkBase::restrictionPrepare(const std::string& room, const std::string& value, RestrictionContext& context,
                                     const char* function, int line, bool signedServer) const {
    std::string error;
    try {
        context.mailbox.Read(room, error);
    } catch (const std::exception& e) {
        LogDBError(function, line, hostellog::DisplayText(e));
        context.mailbox.Init();
    }
    if (context.mailbox.type.value == DBACCESS::MAILBOX_TYPE_NOT_SET || context.mailbox.number.value.empty()) {
        TraceLogF(logId_, PLUTIL::kTraceError, "%s(%d) Could not find room mailbox [%s].", function, line,
                  Printable(room).c_str());
        return false;
    }
    context.server = DBACCESS::PmsIdOfMailbox(room);
    hostelRead(context.hostel, context.server, function, line, signedServer);
    return restrictionValid(context.hostel, value, function, line);
}

int PBXLinkBase::restrictionPost(RestrictionContext& context, const std::string& room, const std::string& profileId,
                                 const std::string& value, const std::string& text, const char* function,
                                 int line) const {
    DBACCESS::PBXLinkRequest request;
    request.group = text;
    const int result = post(request, profileId, room, DBACCESS::PBXACTION_RESTRICTION, function, line);
    if (result != 0) return result;

    phoneStateRecord(room, text);
    context.mailbox.room.restrict = value;
    std::string error;
    if (context.mailbox.Write(error) != 0)
        TraceLogF(logId_, PLUTIL::kTraceError,
                  "%s(%d) Error updating phone restriction in the mailbox record for room %s:  %s.", function, line,
                  Printable(room).c_str(), hostellog::WriteError(error).c_str());
    return result;
}

bool PBXLinkBase::restrictionApply(const std::string& room, const std::string& profileId, const std::string& value,
                                   const RestrictionEncoder& encoder, const char* function, int line,
                                   bool signedServer) const {
    RestrictionContext context;
    if (!restrictionPrepare(room, value, context, function, line, signedServer)) return false;
    const std::string text = encoder ? encoder(value, context.mailbox, context.hostel) : value;
    restrictionPost(context, room, profileId, value, text, function, line);
    return true;
}

// --- the base driver -------------------------------------------------------------------------

bool PBXLinkBase::checkIn(const PLUTIL::TagMessage& request) {
    const std::string room = tagText(request, TAG_ROOM);
    const std::string profileId = tagText(request, TAG_PROFILE_ID);
    const std::unique_ptr<GuestRoom> guestRoom = roomFind(room, PL_FUNC, __LINE__);
    if (!guestRoom) return false;
    const int32_t server = roomServer(*guestRoom, PL_FUNC, __LINE__);

    DBACCESS::PBXLinkRequest task;
    if (tagFlag(request, TAG_NAME_CHANGED))
        post(task, profileId, room, DBACCESS::PBXACTION_NAME, PL_FUNC, __LINE__);
    tagFlag(request, TAG_LANGUAGE);  // read, not used by this driver
    if (!tagFlag(request, TAG_PART_OF_MOVE)) {
        DBACCESS::PLHostel hostel;
        hostelRead(hostel, server, PL_FUNC, __LINE__);
        const std::string code = codeCounting(hostel, hostel.checkincode.GetValue());
        if (!code.empty()) restrictionSet(room, profileId, code);
    }
    const int32_t dnd = tagNumber(request, TAG_DND);
    if (dnd >= 0) {
        task.dnd.Set(dnd > 0);
        post(task, profileId, room, DBACCESS::PBXACTION_DND, PL_FUNC, __LINE__);
    }
    if (tagFlag(request, TAG_VIP)) post(task, profileId, room, DBACCESS::PBXACTION_VIP, PL_FUNC, __LINE__);
    return true;
}

bool PBXLinkBase::checkOut(const PLUTIL::TagMessage& request) {
    const std::string room = tagText(request, TAG_ROOM);
    const std::string profileId = tagText(request, TAG_PROFILE_ID);
    const std::unique_ptr<GuestRoom> guestRoom = roomFind(room, PL_FUNC, __LINE__);
    if (!guestRoom) return false;
    const int32_t server = roomServer(*guestRoom, PL_FUNC, __LINE__);

    DBACCESS::PBXLinkRequest task;
    post(task, profileId, room, DBACCESS::PBXACTION_NAME, PL_FUNC, __LINE__);
    task.dnd.Set(false);
    post(task, profileId, room, DBACCESS::PBXACTION_DND, PL_FUNC, __LINE__);

    DBACCESS::PLHostel hostel;
    hostelRead(hostel, server, PL_FUNC, __LINE__);
    const std::string code = codeCounting(hostel, hostel.checkoutcode.GetValue());
    if (!code.empty()) restrictionSet(room, profileId, code);
    return true;
}

bool PBXLinkBase::move(const PLUTIL::TagMessage&) { return true; }

bool PBXLinkBase::update(const PLUTIL::TagMessage& request) {
    const std::string room = tagText(request, TAG_ROOM);
    const std::string profileId = tagText(request, TAG_PROFILE_ID);
    const std::unique_ptr<GuestRoom> guestRoom = roomFind(room, PL_FUNC, __LINE__);
    if (!guestRoom) return false;
    roomServer(*guestRoom, PL_FUNC, __LINE__);

    DBACCESS::PBXLinkRequest task;
    if (tagFlag(request, TAG_NAME_CHANGED))
        post(task, profileId, room, DBACCESS::PBXACTION_NAME, PL_FUNC, __LINE__);
    tagFlag(request, TAG_LANGUAGE);  // read, not used by this driver
    const std::string cos = tagText(request, TAG_COS);
    if (!cos.empty()) restrictionSet(room, profileId, cos);
    const int32_t dnd = tagNumber(request, TAG_DND);
    if (dnd >= 0) {
        task.dnd.Set(dnd > 0);
        post(task, profileId, room, DBACCESS::PBXACTION_DND, PL_FUNC, __LINE__);
    }
    if (tagFlag(request, TAG_VIP)) post(task, profileId, room, DBACCESS::PBXACTION_VIP, PL_FUNC, __LINE__);
    const int32_t mwi = tagNumber(request, TAG_MWI);
    if (mwi >= 0) {
        task.mwi.Set(mwi);
        post(task, profileId, room, DBACCESS::PBXACTION_MWI, PL_FUNC, __LINE__);
    }
    if (tagFlag(request, TAG_MAID_STATUS))
        post(task, profileId, room, DBACCESS::PBXACTION_MAID_STATUS, PL_FUNC, __LINE__);
    return true;
}

bool PBXLinkBase::query(uint32_t, const std::string&) { return true; }

bool PBXLinkBase::restrictionSet(const std::string& room, const std::string& profileId, const std::string& value) {
    return restrictionApply(room, profileId, value, RestrictionEncoder(), PL_FUNC, __LINE__, true);
}

}  // namespace HOSTEL
}  // namespace PELMORA
