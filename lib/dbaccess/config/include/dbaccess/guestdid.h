#pragma once
// Guest DIDs: the pool of direct inward dialling numbers in the collection "guestdid", one
// document per DID with the mailbox (room) holding it, or an empty mailbox when it is free.
#include <cstdint>
#include <string>

#include "dbaccess/configfields.h"
#include "dbaccess/mongodbbase.h"

namespace DBACCESS {

#define GUESTDIDDB_TABLE(S, I, B)                           \
    S(did, "_id", NumberStrModifier, "", 0, 0)              \
    I(action, "action", 0, 0, 0)                            \
    B(active, "active", true)                               \
    S(updated, "updated", NumberStrModifier, "", 0, 0)      \
    S(mailbox, "mailbox", NumberStrModifier, "", 0, 0)

class GuestDIDDB : public MongoDBBase {
public:
    CFG_MEMBERS(GUESTDIDDB_TABLE)
    CFG_FIELDS_METHOD(GUESTDIDDB_TABLE)

    // Reads the DID; did stays empty when it does not exist.
    explicit GuestDIDDB(const std::string& didText);
    ~GuestDIDDB() override = default;

    void Init() override;
    bool SetField(const std::string& key, const std::string& text) override;

    // 0 read; -47 not found or failed; -50 empty DID or no connection.
    int32_t Read(const std::string& didText, std::string& error);
    // Upserts "action", "active", "updated" and "mailbox" as held. 0; -46 refused or failed;
    // -50 empty DID or no connection. Does not stamp "updated" itself.
    int32_t Write(std::string& error);
    // The same four keys in one update that takes effect only while the stored DID is still held
    // by holder (the empty text: free, also when "mailbox" is absent); never creates the record.
    // 0 when this update changed the holder; 2 when the DID was no longer held by holder (another
    // writer came first; nothing written); -46 refused or failed; -50 empty DID or no connection.
    int32_t WriteIfHeldBy(const std::string& holder, std::string& error);
    // Frees a stored document outside the record's form by its "_id" and "mailbox" exactly as
    // stored (elements named "_id" and "mailbox", any type): sets "mailbox" to the empty text and
    // "updated" to this record's, while both are still so stored; never creates one. 0 freed; 2
    // no longer so stored; -46 refused or failed; -50 no key or no connection.
    int32_t ReleaseStored(const Poco::MongoDB::Element::Ptr& storedId,
                          const Poco::MongoDB::Element::Ptr& storedHolder, std::string& error);
    // The same for a renewal: sets only "updated" to this record's, the holder left as stored.
    int32_t RenewStored(const Poco::MongoDB::Element::Ptr& storedId,
                        const Poco::MongoDB::Element::Ptr& storedHolder, std::string& error);

private:
    // One "$set" of the stored DID that the selector matches, never creating it: 0 when it
    // matched, 2 when nothing matched, -46 or -50 as for a write.
    int32_t SetWhere(const Poco::MongoDB::Document& selector, const Poco::MongoDB::Document::Ptr& set,
                     std::string& error, const char* function, int line);
};

// What a DID take came to beside its answer.
enum class DidTake {
    Taken,     // the answered DID is the room's
    NoneFree,  // nothing could be taken: none free, none requested, or the wanted one is held
    Failed,    // the database failed (no connection, a server error, a write not acknowledged)
};
// What a DID release came to beside its list.
enum class DidRelease {
    Released,  // every DID found for the room was released, taken meanwhile by another or passed over
    Failed,    // the database failed for the search, a read or a write: the room may hold more
};

// A DID for the room at check-in by the mode in the section "guestdid" ("action"): 2 the
// requested DID only, when free; 3 the DID the room holds (also one stored outside the record
// form, a number for its key or holder: renewed as stored, answered by its digits), else the
// pool; anything else the
// pool, where free DIDs go first (oldest first) and a held DID (the least recently changed) is
// taken only when none is free. The empty text when nothing was assigned.
// Every take is one conditional update (WriteIfHeldBy): a DID is taken only while it is still
// free (or, from the held ones, still held by the room it was read with), so two assignments
// that race never both get one DID; the one that loses goes on to the next candidate, searching
// the pool again a bounded number of times. In mode 3, the room is checked to hold none right
// before each take.
std::string AssignGuestDID(const std::string& mailbox, const std::string& requestedDid,
                           const std::string& collection);
// The same; outcome tells "none free" from a database failure (Failed only when nothing was
// taken and a read, a search or a write failed on the way).
std::string AssignGuestDID(const std::string& mailbox, const std::string& requestedDid,
                           const std::string& collection, DidTake& outcome);
// A free DID of the pool for a room updated from another source than the PMS: nothing when the
// room holds one already (its number stored as text or as a number) or the mode is 2 (requested DIDs only); never a DID another room holds.
// Each take is conditional on the DID still being free: one lost to another room gives way to
// the next free DID.
std::string FreeGuestDID(const std::string& mailbox, const std::string& collection, DidTake& outcome);
// Binds the DID to the room, creating its record when needed. 0, 3 (no mailbox or DID), -46, -50.
int32_t SetGuestDID(const std::string& mailbox, const std::string& didText);
// Releases the DIDs the room holds (all, or the named one); the released DIDs joined by ",".
// A DID is released only while the room still holds it. A record whose "_id" is not a digit
// text as stored (a number, "+15550199", "555-0199") is released by its stored "_id" and listed
// by its digits (a number by its own digits, never a float text); one that names no DID (no
// digit, an ObjectId, a fraction) is released but not listed; one that cannot be released
// that way is traced and passed over.
std::string MoveGuestDIDs(const std::string& mailbox, const std::string& didText, const std::string& collection);
// The same; outcome is Failed when the database failed on the way.
std::string MoveGuestDIDs(const std::string& mailbox, const std::string& didText, const std::string& collection,
                          DidRelease& outcome);

}  // namespace DBACCESS
