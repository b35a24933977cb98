#pragma once
// Questions about mailboxes that do not need the whole record: each asks the collection
// directly for the few fields it needs. Without a connection each gives its "not found" answer;
// exceptions of the database client reach the caller.
#include <cstdint>
#include <set>
#include <string>

#include "dbaccess/mongodbsearch.h"

namespace DBACCESS {

// Mailbox numbers in numeric order (99 before 100).
using MailboxNumberSet = std::set<std::string, NumericStringOrder>;

// True when a mailbox other than that number holds the room id in "room"."roomid".
bool IsRoomIdTakenByOther(const std::string& mailboxNumber, const std::string& roomId,
                          const std::string& collection);
// The PMS room id of a mailbox of "mailbox"; the number itself when there is no such mailbox or
// it has no room id.
std::string RoomIdOfMailbox(const std::string& mailboxNumber);
// The type of the mailbox; -1 when there is none or it has no type.
int32_t MailboxTypeOf(const std::string& mailboxNumber, const std::string& collection);
// Mailboxes whose "name"."lc_first" equals the name lower-cased.
MailboxNumberSet FindMailboxesByFirstName(const std::string& firstName, const std::string& collection);
// Mailboxes whose address list (by its key, e.g. "extension") holds an entry with that definition.
MailboxNumberSet FindMailboxesByAddress(const std::string& definition, const std::string& listKey,
                                        const std::string& collection);
// Mailboxes whose field of that key is the integer 1 (e.g. "assign_how").
MailboxNumberSet FindMailboxesWithFlag(const std::string& key, const std::string& collection);
// Every room mailbox (type 5).
MailboxNumberSet ListGuestMailboxes(const std::string& collection);
// The "tenantid" of the mailbox; empty when there is none or it lacks "type" or "tenantid".
std::string TenantIdOfMailbox(const std::string& mailboxNumber, const std::string& collection);

// The same lookups for callers that must not take a failed read for a missing answer. The
// answer is set as above (empty unless Found); Failed when the query could not be made (no
// connection) or the database failed it, Missing when the answer is the "none" one, else Found.
// Never throw; error, when given, says why a read failed.
ReadOutcome ReadTenantIdOfMailbox(const std::string& mailboxNumber, const std::string& collection,
                                  std::string& tenantId);
ReadOutcome ReadGuestMailboxes(const std::string& collection, MailboxNumberSet& numbers, std::string* error = nullptr);
// MailboxTypeOf the same way (type -1 unless Found).
ReadOutcome ReadMailboxTypeOf(const std::string& mailboxNumber, const std::string& collection, int32_t& type);
// FindMailboxesByFirstName and FindMailboxesWithFlag the same way.
ReadOutcome ReadMailboxesByFirstName(const std::string& firstName, const std::string& collection,
                                     MailboxNumberSet& numbers, std::string* error = nullptr);
// The same search with each mailbox found whole, by its number: null for one whose "_id" is no
// string (PLMailbox::Read by the number is then the way to the mailbox of that number).
ReadOutcome ReadMailboxDocumentsByFirstName(const std::string& firstName, const std::string& collection,
                                            DocumentsById& found,
                                            std::string* error = nullptr);
ReadOutcome ReadMailboxesWithFlag(const std::string& key, const std::string& collection, MailboxNumberSet& numbers,
                                  std::string* error = nullptr);
// The tenant's pool of group mailboxes: the mailboxes whose "assign_how" is the integer 1 and whose
// "tenantid", as the mailbox record reads it, is that text.
ReadOutcome ReadPoolMailboxesOf(const std::string& tenantId, const std::string& collection,
                                MailboxNumberSet& numbers, std::string* error = nullptr);

}  // namespace DBACCESS
