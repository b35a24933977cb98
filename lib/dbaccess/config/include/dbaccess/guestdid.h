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
};

// A DID for the room at check-in by the mode in the section "guestdid" ("action"): 2 the
// requested DID only, when free; 3 the DID the room holds, else the pool; anything else the
// pool, where free DIDs go first (oldest first) and a held DID (the least recently changed) is
// taken only when none is free. The empty text when nothing was assigned.
// Every take is one conditional update (WriteIfHeldBy): a DID is taken only while it is still
// free (or, from the held ones, still held by the room it was read with), so two assignments
// that race never both get one DID; the one that loses goes on to the next candidate, searching
// the pool again a bounded number of times. In mode 3, the room is checked to hold none right
// before each take.
std::string AssignGuestDID(const std::string& mailbox, const std::string& requestedDid,
                           const std::string& collection);
// Binds the DID to the room, creating its record when needed. 0, 3 (no mailbox or DID), -46, -50.
int32_t SetGuestDID(const std::string& mailbox, const std::string& didText);
// Releases the DIDs the room holds (all, or the named one); the released DIDs joined by ",".
// A DID is released only while the room still holds it.
std::string MoveGuestDIDs(const std::string& mailbox, const std::string& didText, const std::string& collection);

}  // namespace DBACCESS
