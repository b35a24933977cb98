#include "libhostel/roomhelpers.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <stdexcept>
#include <thread>
#include <vector>

#include <Poco/Random.h>
#include <Poco/String.h>

#include "dbaccess/grouppool.h"
#include "dbaccess/mailboxlookups.h"
#include "dbaccess/plgroup.h"
#include "dbaccess/plmailbox.h"
#include "dbaccess/plname.h"
#include "foundation/helpers.h"
#include "foundation/plfunc.h"
#include "foundation/tracelog.h"
#include "hostellog.h"
#include "libhostel/msgserver.h"
#include "platform/crt.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "roomgroupdetail.h"

namespace PELMORA {
namespace HOSTEL {

using DBACCESS::PLGroup;
using DBACCESS::PLMailbox;
using hostellog::Printable;
using roomgroups::GroupCollection;
using roomgroups::MailboxCollection;

namespace {

constexpr std::size_t kPasswordLimit = 19;
constexpr std::size_t kRandomDigits = 8;
// The longest first name of a mailbox.
constexpr unsigned kNameLimit = 24;

bool IsAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A read, search or write the database failed while a group mailbox is drawn, a write that found
// what the run read changed, or a pool lease lost: nothing more is written, and the group id gets
// no mailbox.
class LookupFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How long a take that failed tries to give back what it wrote, while the database does not answer.
constexpr std::chrono::milliseconds kGiveBackFor{10000};
constexpr std::chrono::milliseconds kGiveBackPause{250};
// How often a join decides again on members that runs without the lease changed.
constexpr int kMemberTries = 64;

// The group of a group mailbox about to be handed out; throws LookupFailed (traced) when the
// database could not tell its members.
void ReadAssignedGroup(PLGroup& group, const std::string& number) {
    if (roomgroups::ReadGroup(group, number, PL_FUNC, __LINE__) == roomgroups::GroupRead::Unreadable)
        throw LookupFailed("group " + number + " could not be read");
}

// A candidate group mailbox; false when it is not there. The database failing the read ends the
// search (LookupFailed, traced): another candidate must not be taken in its place.
bool ReadCandidate(PLMailbox& mailbox, const std::string& number) {
    std::string error;
    mailbox.Read(number, error);
    const DBACCESS::ReadOutcome outcome = mailbox.lastRead;
    if (outcome == DBACCESS::ReadOutcome::Failed) {
        LogDBError(PL_FUNC, __LINE__, "Group mailbox " + Printable(number) + " could not be read");
        throw LookupFailed("group mailbox " + number + " could not be read");
    }
    return outcome == DBACCESS::ReadOutcome::Found;
}

// A search the database failed ends the lookup (LookupFailed, traced).
void SearchAnswered(DBACCESS::ReadOutcome outcome, const std::string& error, const char* what) {
    if (outcome != DBACCESS::ReadOutcome::Failed) return;
    LogDBError(PL_FUNC, __LINE__, std::string(what) + " could not be searched: " + error);
    throw LookupFailed(what);
}

// A write under the pool lease that cannot be made: traced, and the lookup ends (LookupFailed).
[[noreturn]] void WriteRefused(const std::string& number, const std::string& why) {
    LogDBError(PL_FUNC, __LINE__, "Group mailbox " + Printable(number) + " not handed out: " + why);
    throw LookupFailed(why);
}

// Nothing more is written under a lease that another run took over.
void CheckLease(const DBACCESS::GroupPoolLease& lease, const std::string& number) {
    if (lease.lost()) WriteRefused(number, "the group pool lease was taken over by another run");
}

// The records' writes are made only while the lease lasts on the database's clock.
void UnderLease(PLMailbox& mailbox, PLGroup& group, const DBACCESS::GroupPoolLease& lease) {
    mailbox.fence = &lease;
    group.fence = &lease;
}

// Why a guarded write of the record matched nothing.
const char* Unmatched(const DBACCESS::MongoDBBase& record) {
    return record.fencedOut ? "the group pool lease had ended when the write reached the database"
                            : "it changed since it was read";
}

// Gives back what a take wrote before it failed, each only while stored as this run wrote it:
// the claim of the group, when it may have been made, then the mailbox's name. Each is tried until
// the database answers, for a while. A room the group still lists keeps the mailbox's name, so
// that its group's mailbox is the one named after it. True when nothing of the take is left.
bool GiveBackTake(PLMailbox& mailbox, PLGroup* group, const std::string& member) {
    const auto deadline = std::chrono::steady_clock::now() + kGiveBackFor;
    const std::string& number = mailbox.number.value;
    std::string error;
    if (group) {
        int released = DBACCESS::DB_OK;
        while (DBACCESS::IsDatabaseFailure(released = group->ReleaseClaim(roomgroups::RoomMember(member), error)) &&
               !group->fencedOut && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(kGiveBackPause);
        if (group->fencedOut) error = Unmatched(*group);
        if (released != DBACCESS::DB_OK || group->fencedOut || group->members.Find(member) != nullptr) {
            TraceLogF(PLUTIL::kDefaultModule, PLUTIL::kTraceError,
                      "%s(%d) Group %s lists %s while its mailbox was not handed out; Error: %s.", PL_FUNC, __LINE__,
                      number.c_str(), Printable(member).c_str(),
                      hostellog::WriteError(released == DBACCESS::DB_OK ? "The claim stands" : error).c_str());
            return false;
        }
    }
    bool matched = false;
    int undone = DBACCESS::DB_OK;
    while (DBACCESS::IsDatabaseFailure(undone = mailbox.UndoWrite(matched, error)) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(kGiveBackPause);
    if (undone == DBACCESS::DB_OK && !mailbox.fencedOut) return true;
    if (undone == DBACCESS::DB_OK) error = Unmatched(mailbox);
    TraceLogF(PLUTIL::kDefaultModule, PLUTIL::kTraceError,
              "%s(%d) Group mailbox %s may keep the name %s of a take that failed; Error: %s.", PL_FUNC, __LINE__,
              number.c_str(), Printable(mailbox.name.first_display.value).c_str(), hostellog::WriteError(error).c_str());
    return false;
}

// The members of a group changed by a run without the lease (a room leaving, or joining by the
// mailbox's number) since the run under the lease read them: its write is decided again on the
// members as they are now, while the lease is held and the mailbox is still as the run wrote it.
// True when the write may be tried again (the group read anew), false when the mailbox changed;
// LookupFailed (traced) when the database failed or the lease is lost.
bool MayTryAgain(PLMailbox& mailbox, PLGroup& group, const std::string& number,
                 const DBACCESS::GroupPoolLease& lease) {
    CheckLease(lease, number);
    const DBACCESS::ReadOutcome still = mailbox.StillAsWritten();
    if (still == DBACCESS::ReadOutcome::Failed) WriteRefused(number, "it could not be read again");
    if (still != DBACCESS::ReadOutcome::Found) return false;
    ReadAssignedGroup(group, number);
    group.groupId = number;
    return true;
}

// Writes the mailbox handed out, then gives its group the first member when one is given (a
// missing group is inserted with it), or else writes a missing group without members: a group
// never lists a member while its mailbox was not handed out. The mailbox is written only while it
// is as read under the lease, the member added only while the members are as read (decided again
// when a run without the lease changed them, see MayTryAgain). True when both are stored; false
// when this mailbox cannot be used (the next may); a write the database failed, or that found the
// mailbox changed, ends the lookup (LookupFailed, traced).
bool SaveAssignedMailbox(PLMailbox& mailbox, PLGroup& group, const std::string& number,
                         const std::string& firstMember, const DBACCESS::GroupPoolLease& lease) {
    UnderLease(mailbox, group, lease);
    CheckLease(lease, number);
    std::string error;
    bool matched = false;
    const int result = mailbox.WriteAsRead(matched, error);
    if (DBACCESS::IsDatabaseFailure(result)) WriteRefused(number, "the database failed its write: " + error);
    if (result != DBACCESS::DB_OK) return false;
    if (!matched) WriteRefused(number, Unmatched(mailbox));
    CheckLease(lease, number);
    group.groupId = number;
    int written = DBACCESS::DB_OK;
    if (firstMember.empty()) {
        if (roomgroups::MakeNewGroup(group, number)) written = group.Insert(error);
    } else {
        for (int attempt = 0; attempt < kMemberTries; ++attempt) {
            bool changed = false;
            written = group.AddMemberAsRead(roomgroups::RoomMember(firstMember), changed, error);
            if (group.fencedOut) WriteRefused(number, Unmatched(group));
            if (!changed) break;
            if (!MayTryAgain(mailbox, group, number, lease)) WriteRefused(number, "it changed since it was written");
        }
    }
    if (written == DBACCESS::DB_OK || written == DBACCESS::DB_ENTRY_REFUSED) return true;
    TraceLogF(PLUTIL::kDefaultModule, PLUTIL::kTraceError, "%s(%d) The group of group mailbox %s was not written; Error: %s.",
              PL_FUNC, __LINE__, number.c_str(), hostellog::WriteError(error).c_str());
    if (written != DBACCESS::DB_INVALID) throw LookupFailed("group " + number + " was not written");
    return false;
}

// Takes a free pool mailbox for the group: the mailbox is renamed, then its group gets the first
// member, each only while stored as read under the lease, so that a run whose lease was taken over
// meanwhile changes nothing another run decided since. A group that a room joined by the
// mailbox's number meanwhile is not taken: the rename is given back and the next mailbox may be.
// A take that fails otherwise gives back what it wrote (GiveBackTake) and ends the lookup
// (LookupFailed, traced); false when this mailbox cannot be used.
bool TakePoolMailbox(PLMailbox& mailbox, PLGroup& group, const std::string& number, const std::string& firstMember,
                     const DBACCESS::GroupPoolLease& lease) {
    if (group.undecodable) return false;
    UnderLease(mailbox, group, lease);
    CheckLease(lease, number);
    std::string error;
    bool matched = false;
    const int renamed = mailbox.WriteAsRead(matched, error);
    if (DBACCESS::IsDatabaseFailure(renamed)) {
        // Its reply may be what was lost.
        GiveBackTake(mailbox, nullptr, firstMember);
        WriteRefused(number, "the database failed its rename: " + error);
    }
    if (renamed != DBACCESS::DB_OK) return false;
    if (!matched) WriteRefused(number, Unmatched(mailbox));
    group.groupId = number;
    bool changed = false;
    int claimed = DBACCESS::DB_ENTRY_REFUSED;
    if (!lease.lost()) {
        claimed = firstMember.empty()
                      ? (roomgroups::MakeNewGroup(group, number) ? group.Insert(error) : DBACCESS::DB_OK)
                      : group.ClaimAsRead(roomgroups::RoomMember(firstMember), changed, error);
    }
    if (claimed == DBACCESS::DB_OK) return true;
    const bool mayHaveClaimed =
        DBACCESS::IsDatabaseFailure(claimed) && !changed && !group.fencedOut && !firstMember.empty();
    // Joined by its number meanwhile, and still as this run named it: not taken.
    const bool joined = changed && !lease.lost() && mailbox.StillAsWritten() == DBACCESS::ReadOutcome::Found;
    const bool givenBack = GiveBackTake(mailbox, mayHaveClaimed ? &group : nullptr, firstMember);
    if (lease.lost()) WriteRefused(number, "the group pool lease was taken over by another run");
    if (group.fencedOut) WriteRefused(number, Unmatched(group));
    if (DBACCESS::IsDatabaseFailure(claimed) && !changed)
        WriteRefused(number, "the database failed its group's write: " + error);
    // A name that stays must not be given to a second mailbox.
    if (!givenBack) WriteRefused(number, "its rename could not be given back");
    if (changed && !joined) WriteRefused(number, "its group changed since it was read");
    return false;
}

// Step 2: a new group mailbox of the tenant under that number; the write's result.
int CreateGroupMailbox(const std::string& groupId, const std::string& tenantId) {
    PLMailbox mailbox;
    mailbox.Create(groupId, DBACCESS::MAILBOX_TYPE_GROUP);
    mailbox.tenantid = tenantId;
    mailbox.description = "PMS Created";
    mailbox.sdafile = "standard";
    mailbox.cosname = "group";
    mailbox.name.first_display = "Group " + groupId;
    std::string error;
    return mailbox.Write(error);
}

// Step 5: a group mailbox of the tenant whose first name is the group id.
std::string AssignByName(const std::string& groupId, const std::string& tenantId, const std::string& firstMember,
                         const DBACCESS::GroupPoolLease& lease) {
    // Read whole by the search itself, which the lease's holder waits for.
    DBACCESS::DocumentsById found;
    std::string error;
    const DBACCESS::ReadOutcome outcome =
        DBACCESS::ReadMailboxDocumentsByFirstName(groupId, MailboxCollection(), found, &error);
    SearchAnswered(outcome, error, "Group mailboxes by name");
    for (const auto& candidate : found) {
        const std::string& number = candidate.first;
        PLMailbox mailbox;
        if (candidate.second.isNull() ? !ReadCandidate(mailbox, number)
                                      : mailbox.ReadFound(candidate.second, error) != DBACCESS::DB_OK)
            continue;
        if (mailbox.type.value != DBACCESS::MAILBOX_TYPE_GROUP || mailbox.tenantid.value != tenantId) continue;
        if (mailbox.last_assigned.value.empty()) mailbox.last_assigned = DBACCESS::StoredTimeNow();
        PLGroup group;
        ReadAssignedGroup(group, number);
        if (SaveAssignedMailbox(mailbox, group, number, firstMember, lease)) return number;
    }
    return std::string();
}

// Step 6: a free group mailbox of the tenant's pool (its group has no members), named after the
// group id.
std::string AssignFromPool(const std::string& groupId, const std::string& tenantId, const std::string& firstMember,
                           const DBACCESS::GroupPoolLease& lease, bool& hadCandidates) {
    DBACCESS::MailboxNumberSet pool;
    std::string error;
    const DBACCESS::ReadOutcome outcome = DBACCESS::ReadPoolMailboxesOf(tenantId, MailboxCollection(), pool, &error);
    SearchAnswered(outcome, error, "The group mailbox pool");
    hadCandidates = !pool.empty();
    for (const auto& number : pool) {
        // The group first: the mailbox of a group that has members is not read at all.
        PLGroup group;
        ReadAssignedGroup(group, number);
        if (group.HasMembers()) continue;
        PLMailbox mailbox;
        if (!ReadCandidate(mailbox, number)) continue;
        if (mailbox.type.value != DBACCESS::MAILBOX_TYPE_GROUP || mailbox.tenantid.value != tenantId) continue;
        mailbox.name.first_display = groupId;
        mailbox.last_assigned = DBACCESS::StoredTimeNow();
        mailbox.directory.Set(false, true);
        if (TakePoolMailbox(mailbox, group, number, firstMember, lease)) return number;
    }
    return std::string();
}

// True when a mailbox's first name holds the group id as it is: what the name record keeps of it
// (printable ASCII, at most 24 characters) is the id, so a search by name (A-Z case aside) finds
// the mailbox named after it.
bool NameHolds(const std::string& groupId) {
    DBACCESS::PLName name;
    name.Init();
    name.first_display = groupId;
    return name.first_display.value == groupId;
}

// The steps of ValidateGroupID, tracing under its name; throws LookupFailed (traced) or the
// database client's exception.
std::string LookUpGroupMailbox(const std::string& groupId, const std::string& tenantId, int32_t logId,
                               const std::string& firstMember, bool& failed, bool& listed, const char* function) {
    if (groupId.empty()) return std::string();
    if (IsDigitsOnly(groupId) && groupId.size() > DBACCESS::kMaxMailboxDigits) {
        // The mailbox record would cut the number and make or hand out another group's mailbox.
        TraceLogF(logId, PLUTIL::kTraceError, "%s(%d) Group ID [%s] is longer than %u digits; not used.",
                  function, __LINE__, hostellog::PrintableShort(groupId).c_str(),
                  static_cast<unsigned>(DBACCESS::kMaxMailboxDigits));
        return std::string();
    }
    PLMailbox mailbox;
    std::string error;
    mailbox.Read(groupId, error);
    const DBACCESS::ReadOutcome read = mailbox.lastRead;
    if (read == DBACCESS::ReadOutcome::Failed) {
        LogDBError(function, __LINE__, "Group mailbox " + Printable(groupId) + " could not be read");
        throw LookupFailed("group mailbox " + groupId + " could not be read");
    }
    if (read == DBACCESS::ReadOutcome::Found && mailbox.type.value == DBACCESS::MAILBOX_TYPE_GROUP) return groupId;
    if (read == DBACCESS::ReadOutcome::Missing && !mailbox.undecodable && IsDigitsOnly(groupId)) {
        // A number nobody uses becomes a group mailbox of the tenant; a name is looked up. A
        // stored mailbox that cannot be decoded is used as no group, and never written over.
        const int created = CreateGroupMailbox(groupId, tenantId);
        if (created == DBACCESS::DB_OK) return groupId;
        if (DBACCESS::IsDatabaseFailure(created)) failed = true;
    }
    if (!NameHolds(groupId)) {
        // A mailbox named after it would hold another name: a search by the id would not find it.
        TraceLogF(logId, PLUTIL::kTraceError,
                  "%s(%d) Group ID [%s] cannot be a mailbox's name (at most %u printable ASCII characters, neither "
                  "the double quote nor the backquote); not used.",
                  function, __LINE__, hostellog::PrintableShort(groupId).c_str(), kNameLimit);
        return std::string();
    }
    // By name and from the pool under the lease of the tenant's pool, so that runs at once take,
    // join and hand back its mailboxes one after another.
    const DBACCESS::GroupPoolLease lease(tenantId);
    if (!lease.held()) {
        TraceLogF(logId, PLUTIL::kTraceError, "%s(%d) Group ID [%s] not looked up: the group pool of tenant %s is not "
                  "free (%s).", function, __LINE__, Printable(groupId).c_str(), Printable(tenantId).c_str(),
                  hostellog::WriteError(lease.why()).c_str());
        throw LookupFailed("group pool lease");
    }
    std::string found = AssignByName(groupId, tenantId, firstMember, lease);
    bool hadCandidates = false;
    if (found.empty()) found = AssignFromPool(groupId, tenantId, firstMember, lease, hadCandidates);
    // Either stored its group listing the first member.
    listed = !found.empty() && !Poco::trim(firstMember).empty();
    if (found.empty() && hadCandidates)
        TraceLogF(logId, PLUTIL::kTraceError,
                  "%s(%d) Unable to find group mailbox to assign as group [%s], verify tenant has groups "
                  "configured for Manual or PMS with no members.",
                  function, __LINE__, Printable(groupId).c_str());
    return found;
}

// The first group mailbox whose first name is the group id; failed tells a search or read the
// database failed.
std::string GroupMailboxByName(const std::string& groupId, bool& failed) {
    // An id no mailbox name can hold names no group mailbox, as a join does not use it.
    if (!NameHolds(groupId)) return std::string();
    DBACCESS::MailboxNumberSet found;
    if (DBACCESS::ReadMailboxesByFirstName(groupId, MailboxCollection(), found) == DBACCESS::ReadOutcome::Failed) {
        failed = true;
        return std::string();
    }
    for (const auto& number : found) {
        int32_t type = -1;
        if (DBACCESS::ReadMailboxTypeOf(number, MailboxCollection(), type) == DBACCESS::ReadOutcome::Failed) {
            failed = true;
            return std::string();
        }
        if (type == DBACCESS::MAILBOX_TYPE_GROUP) return number;
    }
    return std::string();
}

// The group mailbox of a group id; failed tells a search or read the database failed.
std::string GroupMailboxOf(const std::string& groupId, bool& failed) {
    failed = false;
    int32_t type = -1;
    if (!IsDigitsOnly(groupId) && !groupId.empty()) return GroupMailboxByName(groupId, failed);
    const DBACCESS::ReadOutcome read = DBACCESS::ReadMailboxTypeOf(groupId, MailboxCollection(), type);
    if (read == DBACCESS::ReadOutcome::Failed) failed = true;
    if (type == DBACCESS::MAILBOX_TYPE_GROUP) return groupId;
    // A number that names a mailbox of another type (a room) is a group's name, as a join took it.
    if (read == DBACCESS::ReadOutcome::Found) return GroupMailboxByName(groupId, failed);
    return std::string();
}

// Delivers the messages of one section of the queue file.
void CopyQueueSection(const std::string& file, const char* countKey, const char* section,
                      const std::string& destination, const std::string& source) {
    const int count = PLATFORM::GetPrivateProfileInt("Header", countKey, 0, file);
    for (int i = 1; i <= count; ++i) {
        std::string value =
            PLATFORM::GetPrivateProfileString(section, "MsgKey" + std::to_string(i), std::string(), file);
        if (value.size() > 253) value.resize(253);
        if (value.empty()) continue;
        MifDataRecord record;
        RequestMifData(value, record);
        DeliverMessageFile(record.Path(), record.Seconds(), destination, source, record.Value(), value);
    }
}

}  // namespace

bool IsDigitsOnly(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

std::string ValidateGroupID(std::string& groupMailbox, const std::string& groupId, const std::string& tenantId,
                            int32_t logId, const std::string& firstMember, GroupJoin* outcome, bool* memberListed) {
    // A write the database failed while no mailbox was found: another try may find or make one.
    bool failed = false;
    bool listed = false;
    if (memberListed) *memberListed = false;
    try {
        groupMailbox = LookUpGroupMailbox(groupId, tenantId, logId, firstMember, failed, listed, PL_FUNC);
    } catch (const LookupFailed&) {
        groupMailbox.clear();  // traced where it failed
        failed = true;
    } catch (const std::exception& e) {
        LogDBError(PL_FUNC, __LINE__, DBACCESS::ExceptionText(e));
        groupMailbox.clear();
        failed = true;
    }
    if (memberListed) *memberListed = listed && !groupMailbox.empty();
    if (outcome)
        *outcome = !groupMailbox.empty() ? GroupJoin::Joined
                   : failed              ? GroupJoin::DatabaseFailed
                                         : GroupJoin::UnusableId;
    return groupMailbox;
}

std::string FindGroupMailbox(const std::string& groupId, bool* failed) {
    bool lookupFailed = false;
    const std::string number = GroupMailboxOf(groupId, lookupFailed);
    if (lookupFailed)
        LogDBError(PL_FUNC, __LINE__, "The group mailbox of " + Printable(groupId) + " could not be looked up");
    if (failed) *failed = lookupFailed;
    return number;
}

void MsgQueueCopy(const std::string& destination, const std::string& source) {
    // The source comes from a PMS request and becomes part of a path: a mailbox number only.
    if (!IsDigitsOnly(source)) return;
    const std::string file = PLUTIL::GetDataPath("\\VMUSER", source, "messages", "MsgQueue.ini");
    if (!PLATFORM::FileExists(file)) return;
    CopyQueueSection(file, "NEW", "New", destination, source);
    CopyQueueSection(file, "URG", "Urgent", destination, source);
}

std::string NormalizePassword(const std::string& password, int32_t logId) {
    std::string digits;
    const std::size_t n = std::min(password.size(), kPasswordLimit);
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(password[i]);
        if (c >= '0' && c <= '9') {
            digits += static_cast<char>(c);
        } else if (IsAsciiLetter(c)) {
            digits += PLUTIL::LettersToDigits(std::string(1, static_cast<char>(c)));
        } else {
            TraceLogF(logId, PLUTIL::kTraceInfo,
                      "%s(%d) Password cut at a character that is neither a letter nor a digit; the rest was dropped.",
                      PL_FUNC, __LINE__);
            break;
        }
    }
    return digits;
}

DidStatusMap ParseDidList(const std::string& didList, const std::string& statusList) {
    DidStatusMap dids;
    const auto numbers = PLUTIL::Split(didList, ';');
    const auto statuses = PLUTIL::Split(statusList, ';');
    if (numbers.size() != statuses.size()) {
        TraceLogF(PLUTIL::kDefaultModule, PLUTIL::kTraceError,
                  "%s(%d) Error parsing DID fields; count of DID numbers (%u) does not match count of statuses (%d)",
                  PL_FUNC, __LINE__, static_cast<unsigned>(numbers.size()), static_cast<int>(statuses.size()));
        return dids;
    }
    for (std::size_t i = 0; i < numbers.size(); ++i) dids.emplace(numbers[i], PLATFORM::Atoi(statuses[i]));
    return dids;
}

std::string RandomDigits() {
    Poco::Random random(256);
    random.seed();
    return std::to_string(random.next()).substr(0, kRandomDigits);
}

std::string GuestCollectionName() { return "guest"; }

}  // namespace HOSTEL
}  // namespace PELMORA
