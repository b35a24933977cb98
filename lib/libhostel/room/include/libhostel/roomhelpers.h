#pragma once
// Helpers of the hospitality commands around a room: the group mailbox of a group id (found,
// created or drawn from the pool), copying a group mailbox's waiting messages to a room,
// keypad passwords, DID lists, random digits and the digits-only test of a number.
#include <cstdint>
#include <map>
#include <string>

namespace PELMORA {
namespace HOSTEL {

// DID text -> status.
using DidStatusMap = std::map<std::string, int32_t>;

// What looking up or joining a group came to.
enum class GroupJoin {
    Joined,          // the group mailbox was found (ValidateGroupID) / the group was written (groupAdd)
    UnusableId,      // no usable group mailbox for the id; the database failed nothing
    DatabaseFailed,  // the database failed a read, a search or a write: another try may do
    Undecodable,     // the group cannot be decoded: named and left as stored; another try will not do (groupAdd)
};

// The group mailbox for a group id within the tenant, also put into groupMailbox (emptied
// first): the mailbox of that number when it is a group mailbox; a new "PMS Created" group
// mailbox for a number that does not exist; else a group mailbox whose first name is the group
// id; else a free one of the tenant's pool (renamed after the group id). A mailbox taken by name
// or from the pool gets its group when it has none: written once, with firstMember as its first
// member when one is given. A pool mailbox is taken only while its group has no member, by giving
// it firstMember (so that two runs never take one); without a firstMember it is taken as read.
// Looking up by name and taking from the pool happen under the lease of the tenant's pool
// (DBACCESS::GroupPoolLease), each write only while what it changes is stored as read under the
// lease; a take that fails gives back what it wrote. An id that a mailbox's first name cannot
// hold as it is (more than 24 characters, or one that is not printable ASCII) is not looked up by
// name nor taken from the pool, as a number of more than 20 digits is not made.
// Empty when none; a pool without a free mailbox is logged under the log id.
// A failed read or search gives empty and writes nothing more; a group that could not be read
// is never written. outcome, when given, tells a mailbox found from an id that has none and from
// a database failure (also a write that failed or found what was read changed, and a lease that
// could not be had or was lost). memberListed, when given, tells that the mailbox was taken or
// joined by name and its group stored listing firstMember.
std::string ValidateGroupID(std::string& groupMailbox, const std::string& groupId, const std::string& tenantId,
                            int32_t logId, const std::string& firstMember = std::string(),
                            GroupJoin* outcome = nullptr, bool* memberListed = nullptr);
// The number of the group mailbox of a group id: for digits the mailbox of that number, else
// the first whose first name is the id (none for an id no first name holds as it is); only group
// mailboxes count. Empty when none, and when the
// database failed the look-up (logged): failed, when given, tells that case.
std::string FindGroupMailbox(const std::string& groupId, bool* failed = nullptr);
// Delivers the new, then the urgent messages waiting in the source mailbox's message queue
// file (VMUSER\<source>\messages\MsgQueue.ini) to the destination through the message server.
// A source that is not a mailbox number, or without a queue file, copies nothing.
void MsgQueueCopy(const std::string& destination, const std::string& source);
// The digits of a password typed on a phone keypad: digits kept, letters as their keys, at
// most 19 characters, ending at the first other character (logged without the password).
std::string NormalizePassword(const std::string& password, int32_t logId);
// DIDs and their statuses, both separated by ";": DID -> status (first wins). Empty and
// logged when the counts differ.
DidStatusMap ParseDidList(const std::string& didList, const std::string& statusList);
// True when the text is not empty and holds digits only (a mailbox number that may name a folder
// or an object).
bool IsDigitsOnly(const std::string& text);
// At most 8 random decimal digits.
std::string RandomDigits();
// "guest": the collection of the guest records.
std::string GuestCollectionName();
// Every group of rooms in the collection that lists the old member lists the new one instead, at
// the same place and with the same type (only once when it was listed already). Each changed
// group is written; the number written. failed, when given, tells whether the database failed
// the search, a group's read or a group's write (a group may then still list the old member).
unsigned ReplaceMemberInGroups(const std::string& oldMember, const std::string& newMember,
                               const std::string& collection, bool* failed = nullptr);

}  // namespace HOSTEL
}  // namespace PELMORA
