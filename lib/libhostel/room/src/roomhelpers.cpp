#include "libhostel/roomhelpers.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <stdexcept>
#include <thread>
#include <vector>

#include <Poco/Random.h>

#include "dbaccess/mailboxlookups.h"
#include "dbaccess/plgroup.h"
#include "dbaccess/plmailbox.h"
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
// Starts of one new group from the pool, while runs starting it at the same time give theirs back.
constexpr int kStartRounds = 8;
// The longest pause in milliseconds before a start is tried again.
constexpr unsigned kStartPauseMs = 20;

bool IsAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The random pauses of this thread's runs.
Poco::Random& PauseRandom() {
    thread_local Poco::Random random;
    thread_local bool seeded = false;
    if (!seeded) {
        random.seed();
        seeded = true;
    }
    return random;
}

// A read or search the database failed while a group mailbox is drawn: nothing more is written,
// and the group id gets no mailbox.
class LookupFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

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

// The candidates of a search; a search the database failed ends the lookup (LookupFailed, traced).
DBACCESS::MailboxNumberSet Candidates(DBACCESS::ReadOutcome outcome, DBACCESS::MailboxNumberSet numbers,
                                      const std::string& error, const char* what) {
    if (outcome != DBACCESS::ReadOutcome::Failed) return numbers;
    LogDBError(PL_FUNC, __LINE__, std::string(what) + " could not be searched: " + error);
    throw LookupFailed(what);
}

// The mailbox a search by first name found still has that first name, read as the search reads it.
bool StillNamed(const PLMailbox& mailbox, const std::string& groupId) {
    DBACCESS::PLName wanted;
    wanted.Init();
    wanted.SetField("lc_first", PLUTIL::ToLower(groupId));
    return mailbox.name.lc_first.value == wanted.lc_first.value;
}

// Writes the mailbox, then its group when that does not exist yet, with the first member when
// one is given: a group is never left with a member while its mailbox was not handed out, and a
// new group written with its member does not get its mailbox scheduled for deletion. A group
// another writer made meanwhile is kept, and gets the first member added. A group that exists gets
// the first member before the mailbox is written, so that the last member's hand-back of the
// mailbox meanwhile either sees the member or is written over; the member goes again when the
// mailbox write fails. True when what was to be written is stored; failed is set when the
// database failed a write.
bool SaveAssignedMailbox(PLMailbox& mailbox, PLGroup& group, const std::string& number,
                         const std::string& firstMember, bool& failed) {
    std::string error;
    if (group.type.value != -1 && !firstMember.empty()) {
        group.groupId = number;
        const int added = group.AddMember(roomgroups::RoomMember(firstMember), error);
        if (added != DBACCESS::DB_OK && added != DBACCESS::DB_ENTRY_REFUSED) {
            TraceLogF(PLUTIL::kDefaultModule, PLUTIL::kTraceError,
                      "%s(%d) The group of group mailbox %s was not written; Error: %s.", PL_FUNC, __LINE__,
                      number.c_str(), hostellog::WriteError(error).c_str());
            if (added != DBACCESS::DB_INVALID) failed = true;
            return false;
        }
        const int result = mailbox.Write(error);
        if (result == DBACCESS::DB_OK) return true;
        if (DBACCESS::IsDatabaseFailure(result)) failed = true;
        std::string ignored;
        if (added == DBACCESS::DB_OK && group.RemoveMember(firstMember, ignored) != DBACCESS::DB_OK)
            TraceLogF(PLUTIL::kDefaultModule, PLUTIL::kTraceError,
                      "%s(%d) Group %s lists %s while its mailbox was not handed out; Error: %s.", PL_FUNC, __LINE__,
                      number.c_str(), Printable(firstMember).c_str(), hostellog::WriteError(ignored).c_str());
        return false;
    }
    const int result = mailbox.Write(error);
    if (result != DBACCESS::DB_OK) {
        if (DBACCESS::IsDatabaseFailure(result)) failed = true;
        return false;
    }
    if (group.type.value != -1) return true;
    int written = DBACCESS::DB_OK;
    if (!firstMember.empty()) {
        group.groupId = number;
        written = group.AddMember(roomgroups::RoomMember(firstMember), error);
    } else {
        roomgroups::MakeNewGroup(group, number);
        written = group.Insert(error);
    }
    if (written == DBACCESS::DB_OK || written == DBACCESS::DB_ENTRY_REFUSED) return true;
    TraceLogF(PLUTIL::kDefaultModule, PLUTIL::kTraceError, "%s(%d) The group of group mailbox %s was not written; Error: %s.",
              PL_FUNC, __LINE__, number.c_str(), hostellog::WriteError(error).c_str());
    if (written != DBACCESS::DB_INVALID) failed = true;
    return false;
}

// Reads the pool keys of a mailbox as stored; a read the database failed ends the lookup
// (LookupFailed, traced).
DBACCESS::StoredKeys ReadPoolKeys(const std::string& number) {
    DBACCESS::StoredKeys stored;
    std::string error;
    if (stored.Read(MailboxCollection(), number, roomgroups::PoolKeys(), &error) == DBACCESS::ReadOutcome::Failed) {
        LogDBError(PL_FUNC, __LINE__, "Group mailbox " + Printable(number) + " could not be read: " + error);
        throw LookupFailed("group mailbox " + number + " could not be read");
    }
    return stored;
}

// Takes a free pool mailbox for the group: its group gets the first member only while it still
// has none (so two runs never take one mailbox), then the mailbox is renamed; a rename that fails
// gives the group back as it was. True when both are stored; failed as for SaveAssignedMailbox.
bool TakePoolMailbox(PLMailbox& mailbox, PLGroup& group, const std::string& number, const std::string& firstMember,
                     bool& failed) {
    group.groupId = number;
    std::string error;
    const int claimed = group.ClaimEmpty(roomgroups::RoomMember(firstMember), error);
    if (claimed == DBACCESS::DB_ENTRY_REFUSED || claimed == DBACCESS::DB_INVALID) return false;  // taken meanwhile
    if (claimed != DBACCESS::DB_OK) {
        failed = true;
        return false;
    }
    const int result = mailbox.Write(error);
    if (result == DBACCESS::DB_OK) return true;
    if (DBACCESS::IsDatabaseFailure(result)) failed = true;
    if (group.ReleaseClaim(roomgroups::RoomMember(firstMember), error) != DBACCESS::DB_OK)
        TraceLogF(PLUTIL::kDefaultModule, PLUTIL::kTraceError,
                  "%s(%d) Group %s lists %s while its mailbox was not handed out; Error: %s.", PL_FUNC, __LINE__,
                  number.c_str(), Printable(firstMember).c_str(), hostellog::WriteError(error).c_str());
    return false;
}

// Another group mailbox of the tenant than this one whose first name is the group id: one that a
// run starting the same group at the same time took. A search or read the database failed finds
// none: the take stands.
bool AnotherMailboxNamed(const std::string& groupId, const std::string& tenantId, const std::string& own) {
    try {
        DBACCESS::MailboxNumberSet found;
        std::string error;
        const DBACCESS::ReadOutcome outcome =
            DBACCESS::ReadMailboxesByFirstName(groupId, MailboxCollection(), found, &error);
        for (const auto& number : Candidates(outcome, found, error, "Group mailboxes by name")) {
            if (number == own) continue;
            PLMailbox other;
            if (ReadCandidate(other, number) && other.type.value == DBACCESS::MAILBOX_TYPE_GROUP &&
                other.tenantid.value == tenantId)
                return true;
        }
    } catch (const LookupFailed&) {
        // traced where it failed
    }
    return false;
}

// Gives a pool mailbox this run took back to the pool: the first member's claim of its group,
// then the keys the take changed as they were before, while the take's name and time are still
// stored. A group someone joined meanwhile keeps its mailbox and the member. True when the claim
// was given back (the mailbox too, unless that write failed, which is traced).
bool GiveBackPoolMailbox(PLMailbox& mailbox, PLGroup& group, const std::string& number,
                         const std::string& firstMember, const DBACCESS::StoredKeys& before) {
    std::string error;
    bool released = false;
    if (group.ReleaseClaim(roomgroups::RoomMember(firstMember), error, &released) != DBACCESS::DB_OK || !released)
        return false;
    if (!roomgroups::PutPoolKeysBack(mailbox, number, before, error, PL_FUNC, __LINE__))
        TraceLogF(PLUTIL::kDefaultModule, PLUTIL::kTraceError,
                  "%s(%d) Group mailbox %s was not put back into the pool; Error: %s.", PL_FUNC, __LINE__,
                  number.c_str(), hostellog::WriteError(error.empty() ? "changed meanwhile" : error).c_str());
    return true;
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
                         bool& failed) {
    DBACCESS::MailboxNumberSet found;
    std::string error;
    const DBACCESS::ReadOutcome outcome =
        DBACCESS::ReadMailboxesByFirstName(groupId, MailboxCollection(), found, &error);
    for (const auto& number : Candidates(outcome, found, error, "Group mailboxes by name")) {
        PLMailbox mailbox;
        if (!ReadCandidate(mailbox, number)) continue;
        if (mailbox.type.value != DBACCESS::MAILBOX_TYPE_GROUP || mailbox.tenantid.value != tenantId) continue;
        // Handed back to the pool since the search: not this group's any more.
        if (!StillNamed(mailbox, groupId)) continue;
        if (mailbox.last_assigned.value.empty()) mailbox.last_assigned = DBACCESS::StoredTimeNow();
        PLGroup group;
        ReadAssignedGroup(group, number);
        if (SaveAssignedMailbox(mailbox, group, number, firstMember, failed)) return number;
    }
    return std::string();
}

// Step 6: a free group mailbox of the tenant's pool, named after the group id. A run that starts
// the same group at the same time may take another one: the run that then finds two mailboxes of
// that name gives its own back (while it may yield to others) and sets lost, for the lookup to
// find the other by name.
std::string AssignFromPool(const std::string& groupId, const std::string& tenantId, const std::string& firstMember,
                           bool yieldToOthers, bool& hadCandidates, bool& failed, bool& lost) {
    lost = false;
    DBACCESS::MailboxNumberSet found;
    std::string error;
    const DBACCESS::ReadOutcome outcome = DBACCESS::ReadMailboxesWithFlag("assign_how", MailboxCollection(), found, &error);
    const DBACCESS::MailboxNumberSet pool = Candidates(outcome, found, error, "The group mailbox pool");
    hadCandidates = !pool.empty();
    for (const auto& number : pool) {
        PLMailbox mailbox;
        if (!ReadCandidate(mailbox, number)) continue;
        if (mailbox.type.value != DBACCESS::MAILBOX_TYPE_GROUP || mailbox.tenantid.value != tenantId) continue;
        PLGroup group;
        ReadAssignedGroup(group, number);
        if (!group.members.empty()) continue;
        mailbox.name.first_display = groupId;
        mailbox.last_assigned = DBACCESS::StoredTimeNow();
        mailbox.directory.Set(false, true);
        if (firstMember.empty()) {
            if (SaveAssignedMailbox(mailbox, group, number, firstMember, failed)) return number;
            continue;
        }
        const DBACCESS::StoredKeys before = ReadPoolKeys(number);
        if (!TakePoolMailbox(mailbox, group, number, firstMember, failed)) continue;
        if (yieldToOthers && AnotherMailboxNamed(groupId, tenantId, number) &&
            GiveBackPoolMailbox(mailbox, group, number, firstMember, before)) {
            lost = true;
            return std::string();
        }
        return number;
    }
    return std::string();
}

// The steps of ValidateGroupID, tracing under its name; throws LookupFailed (traced) or the
// database client's exception.
std::string LookUpGroupMailbox(const std::string& groupId, const std::string& tenantId, int32_t logId,
                               const std::string& firstMember, bool& failed, const char* function) {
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
    std::string found;
    bool hadCandidates = false;
    for (int round = 0;; ++round) {
        found = AssignByName(groupId, tenantId, firstMember, failed);
        if (!found.empty()) return found;
        bool lost = false;
        found = AssignFromPool(groupId, tenantId, firstMember, round + 1 < kStartRounds, hadCandidates, failed, lost);
        if (!lost) break;
        // Two runs that both gave theirs back must not meet again at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(1 + PauseRandom().next(kStartPauseMs)));
    }
    if (found.empty() && hadCandidates)
        TraceLogF(logId, PLUTIL::kTraceError,
                  "%s(%d) Unable to find group mailbox to assign as group [%s], verify tenant has groups "
                  "configured for Manual or PMS with no members.",
                  function, __LINE__, Printable(groupId).c_str());
    return found;
}

// The group mailbox of a group id; failed tells a search or read the database failed.
std::string GroupMailboxOf(const std::string& groupId, bool& failed) {
    failed = false;
    int32_t type = -1;
    if (!IsDigitsOnly(groupId) && !groupId.empty()) {
        DBACCESS::MailboxNumberSet found;
        if (DBACCESS::ReadMailboxesByFirstName(groupId, MailboxCollection(), found) == DBACCESS::ReadOutcome::Failed) {
            failed = true;
            return std::string();
        }
        for (const auto& number : found) {
            if (DBACCESS::ReadMailboxTypeOf(number, MailboxCollection(), type) == DBACCESS::ReadOutcome::Failed) {
                failed = true;
                return std::string();
            }
            if (type == DBACCESS::MAILBOX_TYPE_GROUP) return number;
        }
        return std::string();
    }
    if (DBACCESS::ReadMailboxTypeOf(groupId, MailboxCollection(), type) == DBACCESS::ReadOutcome::Failed) failed = true;
    if (type == DBACCESS::MAILBOX_TYPE_GROUP) return groupId;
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
                            int32_t logId, const std::string& firstMember, GroupJoin* outcome) {
    // A write the database failed while no mailbox was found: another try may find or make one.
    bool failed = false;
    try {
        groupMailbox = LookUpGroupMailbox(groupId, tenantId, logId, firstMember, failed, PL_FUNC);
    } catch (const LookupFailed&) {
        groupMailbox.clear();  // traced where it failed
        failed = true;
    } catch (const std::exception& e) {
        LogDBError(PL_FUNC, __LINE__, DBACCESS::ExceptionText(e));
        groupMailbox.clear();
        failed = true;
    }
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
