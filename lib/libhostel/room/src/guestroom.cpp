/*
 * Manages one guest room's mailbox record and what hangs on it. The constructor reads the mailbox,
 * checks that the room's tenant belongs to the requested server, reads that server's hospitality
 * configuration and builds one PBX link driver per distinct profile of the tenant. Setters change
 * the mailbox only in memory and set dirty; save() writes the whole record and clears it.
 * pbxSendRequest() forwards a tagged request to every driver, and sendMWI() and messageCountsGet()
 * talk to the message server. loadFailed separates a database failure from a room that is simply
 * missing or not a room; notLoaded() sets it and empties the links.
 */
#include "libhostel/guestroom.h"

#include <exception>

#include "dbaccess/guestdb.h"
#include "dbaccess/plhostel.h"
#include "dbaccess/pltenant.h"
#include "foundation/plfunc.h"
#include "foundation/tracelog.h"
#include "hostellog.h"
#include "libhostel/linkfactory.h"
#include "libhostel/msgserver.h"
#include "libhostel/pbxlinkbase.h"
#include "libhostel/roomhelpers.h"

namespace PELMORA {
namespace HOSTEL {

using DBACCESS::ReadOutcome;
using hostellog::Printable;

namespace {

// Compared with the protocol of the server's PMS link to set guestPMS in the constructor.
constexpr int32_t kGuestLevelProtocol = 17;
// Format of the check-in and check-out stamps that occupiedSet writes.
const char* const kStampFormat = "%Y%m%d%H%M%S%s";

// The time loadTime takes after each successful read, creation or save.
LocalTime Now() { return LocalTime{PLUTIL::GetLocalFileTime(), false}; }

// A little-endian 32-bit value of a reply area.
int32_t AreaInt32(const uint8_t* area, std::size_t offset) {
    // Byte 3 is shifted in first, so it ends up as the highest byte. For example, bytes 01 02 00
    // 00 give 0x0201 = 513. There is no bounds check: offset + 4 must lie within the area, and the
    // callers use offsets 4, 8, 52 and 68 in areas of 128 and 432 bytes.
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | area[offset + static_cast<std::size_t>(i)];
    return static_cast<int32_t>(v);
}

// Sizes of the reply areas for message counts and template reads. The two values below are passed
// to the message server unchanged.
constexpr std::size_t kCountsAreaSize = 128;
constexpr std::size_t kTemplateAreaSize = 432;
constexpr int32_t kTemplateKind = 3;
constexpr int32_t kMwiEventType = 8;

}  // namespace

// The steps run in order: load the mailbox, check the tenant's server, read the hospitality
// configuration, then build the links. Any early return leaves links unbuilt, and a database
// failure also sets loadFailed through notLoaded.
GuestRoom::GuestRoom(const std::string& roomNumber, int32_t moduleId, int32_t server, bool allowCreate)
    : logId(moduleId), room(roomNumber), loadTime(Now()), serverNumber(server), autoCreate(allowCreate) {
    if (!load()) return;
    // load() returns true only for a mailbox of room type (found or just created), so this holds
    // whenever the constructor gets this far.
    found = mailbox.type.value == DBACCESS::MAILBOX_TYPE_ROOM;

    // A tenant that does not exist belongs to server 1; one the database failed to give leaves the
    // room unusable, as its settings and its PMS's kind are not known.
    const std::string tenantId = mailbox.tenantid.GetValue();
    std::string error;
    // An empty tenant id, or a tenant the database reports missing, keeps server 1.
    int32_t tenantServer = 1;
    if (!tenantId.empty()) {
        // Its connection goes back to the pool at once, as with every one-off read.
        DBACCESS::PLTenant tenant;
        tenant.Read(tenantId, error);
        const ReadOutcome outcome = tenant.lastRead;
        if (outcome == ReadOutcome::Found) {
            tenantServer = tenant.pmsid.value;
        } else if (outcome == ReadOutcome::Failed) {
            notLoaded("tenant " + tenantId, error, __LINE__);
            return;
        }
    }
    // A server of 0 accepts any tenant. For example, a room asked for by server 2 whose tenant is
    // on server 1 is logged, left not found and given no links.
    if (serverNumber != 0 && serverNumber != tenantServer) {
        TraceLogF(logId, PLUTIL::kTraceError,
                  "%s(%d) Room %s cannot be managed by server %u because it is in a location assigned to server %d.",
                  PL_FUNC, __LINE__, Printable(room).c_str(), static_cast<uint32_t>(serverNumber), tenantServer);
        found = false;
        return;
    }
    // From here on, the tenant's own server is the one whose configuration is read.
    serverNumber = tenantServer;

    DBACCESS::PLHostel hostel;
    const int32_t hostelRead = hostel.ReadServer(serverNumber, error);
    // Only a database failure stops the room. Any other non-OK result is logged, and the defaults
    // held by the hostel object are used.
    if (hostel.ReadFailed()) {
        notLoaded("the hospitality configuration of server " + std::to_string(serverNumber), error, __LINE__);
        return;
    }
    if (hostelRead != DBACCESS::DB_OK)
        TraceLogF(logId, PLUTIL::kTraceError,
                  "%s(%d) Could not read hospitality configuration for server %u; assuming default values.",
                  PL_FUNC, __LINE__, static_cast<uint32_t>(serverNumber));
    guestPMS = hostel.pmsLink.GetProtocol() == kGuestLevelProtocol;
    // A failed read of the tenant or of a profile leaves the room without drivers it should have.
    linksCreate_();
}

// Empties links so that no PBX request goes out for a room whose data is incomplete.
void GuestRoom::notLoaded(const std::string& what, const std::string& error, int line) {
    LogDBError("PELMORA::HOSTEL::GuestRoom::GuestRoom", line,
               "Room " + Printable(room) + " not used: " + what + " could not be read: " +
                   (error.empty() ? std::string("Unable to connect") : Printable(error)));
    found = false;
    loadFailed = true;
    links.clear();
}

GuestRoom::~GuestRoom() = default;

// Copies the fields and then reads the mailbox from the database again. A successful read
// therefore replaces the copied record with the stored one, dropping the other object's unsaved
// changes. If the read finds nothing or not a room, found keeps the copied value. found is cleared
// when load() fails and loadFailed is set, either by this load or copied from the other object.
GuestRoom& GuestRoom::operator=(const GuestRoom& other) {
    if (this == &other) return *this;
    room = other.room;
    mailbox = other.mailbox;
    loadTime = LocalTime{other.loadTime.time, false};
    found = other.found;
    loadFailed = other.loadFailed;
    autoCreate = other.autoCreate;
    dirty = other.dirty;
    guestPMS = other.guestPMS;
    links = other.links;
    serverNumber = other.serverNumber;
    logId = other.logId;
    // The mailbox read again: when the database fails it, the copy is not a room to work on.
    if (!load() && loadFailed) found = false;
    return *this;
}

void GuestRoom::readHostel(DBACCESS::PLHostel& hostel, int32_t server, const char* function, int line) const {
    hostellog::ReadHostel(hostel, server, logId, function, line);
}

// Returns true only for an existing room mailbox or one it has just created. It returns false for
// an empty or overlong number, a mailbox that is not a room, an undecodable or missing mailbox,
// and any failure. loadFailed is set only when the database itself failed.
bool GuestRoom::load() {
    if (room.empty()) {
        TraceLogF(logId, PLUTIL::kTraceError, "%s(%d) No room/mailbox number specified.", PL_FUNC, __LINE__);
        return false;
    }
    // A number longer than a mailbox number is not a room: the mailbox record would cut it and
    // read, create or change another room.
    if (room.size() > DBACCESS::kMaxMailboxDigits) {
        TraceLogF(logId, PLUTIL::kTraceError, "%s(%d) Room number [%s] is longer than %u digits; not used.", PL_FUNC,
                  __LINE__, hostellog::PrintableShort(room).c_str(),
                  static_cast<unsigned>(DBACCESS::kMaxMailboxDigits));
        return false;
    }
    std::string error;
    ReadOutcome outcome = ReadOutcome::Failed;
    // An exception leaves outcome as Failed, so it is handled exactly like a failed read.
    try {
        mailbox.Read(room, error);
        outcome = mailbox.lastRead;
    } catch (const std::exception& e) {
        error = DBACCESS::ExceptionText(e);
    }
    if (outcome == ReadOutcome::Failed) {
        // The database failed: the room is not known to be missing, so it is never created here.
        LogDBError(PL_FUNC, __LINE__,
                   "Room " + Printable(room) + " could not be read: " +
                       (error.empty() ? std::string("Unable to connect") : hostellog::WriteError(error)));
        // Clears whatever the failed read may have left partly filled in.
        mailbox.Init();
        loadFailed = true;
        return false;
    }
    if (outcome == ReadOutcome::Found) {
        // An existing mailbox of another type is refused without setting loadFailed, and it is
        // never turned into a room.
        if (mailbox.type.value != DBACCESS::MAILBOX_TYPE_ROOM) return false;
        loadTime = Now();
        return true;
    }
    // Past this point the mailbox was reported missing. An undecodable record with that number is
    // still never replaced by a new one.
    if (mailbox.undecodable) {
        // A stored mailbox that cannot be decoded is no room to work on, and is never written over.
        if (autoCreate && serverNumber != 0)
            TraceLogF(logId, PLUTIL::kTraceError, "%s(%d) Error creating room mailbox [%s]:  %s", PL_FUNC, __LINE__,
                      Printable(room).c_str(), "a stored mailbox that cannot be decoded has that number");
        else
            TraceLogF(logId, PLUTIL::kTraceError, "%s(%d) Mailbox %s does not exist.", PL_FUNC, __LINE__,
                      Printable(room).c_str());
        return false;
    }
    // Creation also needs a non-zero server number. In the constructor this is the caller's value,
    // because the tenant's server is not known until load() has returned.
    if (autoCreate && serverNumber != 0) {
        // The new room's tenant comes from its server's configuration: without it nothing is created.
        DBACCESS::PLHostel hostel;
        hostellog::ReadHostel(hostel, serverNumber, logId, PL_FUNC, __LINE__);
        if (hostel.ReadFailed()) {
            LogDBError(PL_FUNC, __LINE__,
                       "Room " + Printable(room) + " not created: the hospitality configuration of server " +
                           std::to_string(serverNumber) + " could not be read.");
            loadFailed = true;
            return false;
        }
        int created = DBACCESS::DB_OK;
        try {
            created = mailbox.Create(room, DBACCESS::MAILBOX_TYPE_ROOM);
        } catch (const std::exception& e) {
            // Whether the number is free could not be asked: nothing is created.
            LogDBError(PL_FUNC, __LINE__, DBACCESS::ExceptionText(e));
            mailbox.Init();
            loadFailed = true;
            return false;
        }
        // A refused creation resets the record but does not set loadFailed, because the database
        // answered.
        if (created != DBACCESS::DB_OK) {
            TraceLogF(logId, PLUTIL::kTraceError, "%s(%d) Error creating room mailbox [%s]:  error %d", PL_FUNC,
                      __LINE__, Printable(room).c_str(), created);
            mailbox.Init();
            return false;
        }
        // The new room takes its tenant from the server's configuration and is then written. A
        // write result of 0 means success.
        mailbox.tenantid = hostel.pmsLink.overrides.autocreatetenant.GetValue();
        const int written = mailbox.Write(error);
        if (written == 0) {
            loadTime = Now();
            TraceLogF(logId, PLUTIL::kTraceInfo, "%s(%d) Mailbox [%s] auto-created", PL_FUNC, __LINE__,
                      Printable(room).c_str());
            return true;
        }
        TraceLogF(logId, PLUTIL::kTraceError, "%s(%d) Error creating room mailbox [%s]:  %s", PL_FUNC, __LINE__,
                  Printable(room).c_str(), hostellog::WriteError(error).c_str());
        // A write the database failed (or could not be sent) is a failure, not a missing room.
        if (DBACCESS::IsDatabaseFailure(written)) loadFailed = true;
        return false;
    }
    TraceLogF(logId, PLUTIL::kTraceError, "%s(%d) Mailbox %s does not exist.", PL_FUNC, __LINE__,
              Printable(room).c_str());
    return false;
}

// Reads the tenant, then adds a driver for its main profile and for each replicant profile. Each
// distinct non-empty profile id is handled once. A database failure on any profile calls notLoaded
// and clears every link. Returns true when at least one driver was made.
bool GuestRoom::linksCreate_() {
    links.clear();
    const std::string tenantId = mailbox.tenantid.GetValue();
    if (tenantId.empty()) return false;
    DBACCESS::PLTenant tenant;
    std::string error;
    tenant.Read(tenantId, error);
    const ReadOutcome tenantOutcome = tenant.lastRead;
    if (tenantOutcome == ReadOutcome::Failed) {
        notLoaded("tenant " + tenantId + " (for its PBX links)", error, __LINE__);
        return false;
    }
    if (tenantOutcome == ReadOutcome::Missing) return false;

    LinkAPIFactory factory;
    bool failed = false;
    auto addLink = [&](const std::string& profileId) {
        // Skips empty ids, duplicates already in links, and everything after a failure.
        if (failed || profileId.empty() || links.count(profileId)) return;
        DBACCESS::PLProfile profile;
        std::string profileError;
        profile.Read(profileId, profileError);
        const ReadOutcome outcome = profile.lastRead;
        if (outcome == ReadOutcome::Failed) {
            notLoaded("PBX link profile " + profileId, profileError, __LINE__);
            failed = true;
            return;
        }
        // A profile that is missing or cannot be decoded gives no link; the others keep theirs.
        if (outcome == ReadOutcome::Missing || profile.pbxid.value == 0) return;
        std::shared_ptr<PBXLinkBase> driver = factory.create(profile.pbxid.value, logId);
        // A profile whose PBX id the factory gives no driver for gets no entry.
        if (driver) links.emplace(profileId, driver);
    };
    addLink(tenant.profileid.GetValue());
    for (const std::string& replicant : tenant.profilereplicants.values) addLink(replicant);
    if (failed) links.clear();
    return !links.empty();
}

// Writes the whole mailbox record. On failure dirty stays set, so a later save tries again.
bool GuestRoom::save() {
    std::string error;
    if (mailbox.Write(error) != 0) {
        TraceLogF(logId, PLUTIL::kTraceError, "%s(%d) Error updating room %s:  %s.", PL_FUNC, __LINE__,
                  Printable(room).c_str(), hostellog::WriteError(error).c_str());
        return false;
    }
    loadTime = Now();
    dirty = false;
    return true;
}

// Having no links counts as success. Each driver gets the same request with TAG_PROFILE_ID
// replaced by its own profile id, so afterwards the request holds the last profile's id. The
// result is true when at least one driver succeeded. pbxStoreFailed_ is set independently,
// whenever any driver reports a store failure.
bool GuestRoom::pbxSendRequest(PLUTIL::TagMessage& request) {
    pbxStoreFailed_ = false;
    if (links.empty()) return true;
    int succeeded = 0;
    for (const auto& link : links) {
        const std::shared_ptr<PBXLinkBase>& driver = link.second;
        // A link without a driver is logged by its profile's name and is not counted as a success.
        if (!driver) {
            DBACCESS::PLProfile profile(link.first);
            TraceLogF(logId, PLUTIL::kTraceError, "%s(%d) Memory error for PBX link assigned to profile %s", PL_FUNC,
                      __LINE__, profile.name.GetValue().c_str());
            continue;
        }
        request.RemoveTag(TAG_PROFILE_ID);
        request.SetString(TAG_PROFILE_ID, link.first);
        driver->storeFailureClear();
        bool ok = false;
        switch (request.GetMessageType()) {
            case MSG_CHECK_IN:
                ok = driver->checkIn(request);
                break;
            case MSG_CHECK_OUT:
                ok = driver->checkOut(request);
                break;
            case MSG_MOVE:
                ok = driver->move(request);
                break;
            default:
                // Only plain updates are skipped for a checked-out room on an ACM driver. ok stays
                // false, so that link does not count.
                if (!mailbox.room.occupied.value &&
                    LinkAPIFactory::driverOf(driver->pbxTypeGet()) == LinkDriver::ACM) {
                    TraceLogF(logId, PLUTIL::kTraceNotice,
                              "%s(%d) ACM disallows updates to checked-out room extensions; skipping PBX update for %s.",
                              PL_FUNC, __LINE__, Printable(room).c_str());
                    break;
                }
                ok = driver->update(request);
                break;
        }
        if (driver->storeFailed()) {
            // The database failed a task of this profile (or a read that chose it): the room's
            // phone is not switched as asked.
            pbxStoreFailed_ = true;
            TraceLogF(logId, PLUTIL::kTraceError, "%s(%d) PBX link tasks for room %s and profile %s were not all stored.",
                      PL_FUNC, __LINE__, Printable(room).c_str(), Printable(link.first).c_str());
        }
        if (ok) ++succeeded;
    }
    return succeeded > 0;
}

// --- message server -------------------------------------------------------------------------

bool GuestRoom::sendMWI(bool on) {
    // Turning on uses the "all messages" template. Turning off takes the first of two templates
    // that exists, and proceeds only after the message counts are read and show none waiting.
    const char* const state = on ? "On" : "Off";
    std::string templateName;
    bool haveTemplate = false;
    if (on) {
        haveTemplate = CreateTemplateEvent(room, "all messages", &templateName) == 1;
    } else {
        haveTemplate = CreateTemplateEvent(room, "retrieve new messages", &templateName) == 1 ||
                       CreateTemplateEvent(room, "listen to new messages", &templateName) == 1;
        uint8_t counts[kCountsAreaSize] = {};
        const int32_t answered = QueryMailboxMessages(room, counts, sizeof counts);
        if (answered != 0) {
            // Without the counts nobody knows whether messages wait: the lamp stays as it is.
            TraceLogF(logId, PLUTIL::kTraceError, "%s(%d) Could not read message counts for room %s: error %d",
                      PL_FUNC, __LINE__, Printable(room).c_str(), answered);
            return false;
        }
        // These are the same two counts messageCountsGet reads. If either is non-zero, for example
        // 3 at offset 4, the function returns false and no off notification is scheduled.
        if (AreaInt32(counts, 4) != 0 || AreaInt32(counts, 8) != 0) return false;
    }
    if (!haveTemplate) {
        TraceLogF(logId, PLUTIL::kTraceError,
                  "%s(%d) No notification template found for event type 'retrieve new messages' or 'listen to new "
                  "messages'.",
                  PL_FUNC, __LINE__);
        return false;
    }

    // Asks the message server for the template by name. The reply fills templateArea, and the
    // payload is freed whatever the outcome.
    MessageServerPacket packet;
    packet.SetInt64At(MSGSERVER::kKindOffset, kTemplateKind);
    packet.SetTextAt(MSGSERVER::kText1Offset, MSGSERVER::kTextSize, templateName);
    uint8_t templateArea[kTemplateAreaSize] = {};
    int32_t result = 1;
    const int32_t exchange =
        SendRequestToMessageServer(packet, MSGSERVER::kReadTemplate, result, templateArea, sizeof templateArea);
    packet.FreePayload();
    // Both the exchange and the server's own result must succeed.
    if (exchange == -1 || result != 0) {
        TraceLogF(logId, PLUTIL::kTraceError, "%s(%d) Could not read notif template [%s]", PL_FUNC, __LINE__,
                  Printable(templateName).c_str());
        return false;
    }

    // The template's value at offset 68 is passed on with the event, together with the "ForceMWI"
    // tag.
    if (ScheduleEvent(room, templateName, kMwiEventType, nullptr, AreaInt32(templateArea, 68), "ForceMWI") != 0) {
        TraceLogF(logId, PLUTIL::kTraceError, "%s(%d) Failed to schedule MWI %s notif for room %s", PL_FUNC, __LINE__,
                  state, Printable(room).c_str());
        return false;
    }
    return true;
}

// Returns 4 when the counts cannot be read, leaving the outputs untouched, and 0 otherwise. For
// example, 5 at offset 4 and 2 at offset 8 give waiting 3 and urgent 2.
int32_t GuestRoom::messageCountsGet(int32_t& waiting, int32_t& urgent, int32_t& third) {
    uint8_t counts[kCountsAreaSize] = {};
    if (QueryMailboxMessages(room, counts, sizeof counts) != 0) return 4;
    waiting = AreaInt32(counts, 4) - AreaInt32(counts, 8);
    urgent = AreaInt32(counts, 8);
    third = AreaInt32(counts, 52);
    return 0;
}

// --- setters ---------------------------------------------------------------------------------

void GuestRoom::firstNameSet(const std::string& text) {
    mailbox.name.first_display = text;
    dirty = true;
}

void GuestRoom::lastNameSet(const std::string& text) {
    mailbox.name.last_display = text;
    dirty = true;
}

void GuestRoom::titleSet(const std::string& text) {
    mailbox.name.title = text;
    dirty = true;
}

void GuestRoom::languageSet(int32_t languageId) {
    mailbox.language.Set(languageId);
    // Ids below 101 also clear lang_selected. Ids of 101 and up leave it as it is.
    if (languageId < 101) mailbox.lang_selected.Set(false);
    dirty = true;
}

void GuestRoom::directorySet(bool on) {
    mailbox.directory.Set(on);
    dirty = true;
}

bool GuestRoom::maidStatusSet(int32_t code) {
    mailbox.room.status.Set(code);
    // Returns false and leaves dirty unchanged when the field's modified flag is still unset after
    // Set.
    if (!mailbox.room.status.modified) return false;
    dirty = true;
    return true;
}

void GuestRoom::textCountSet(int32_t count) {
    mailbox.room.textcount.Set(count);
    dirty = true;
}

void GuestRoom::vipSet(bool on) {
    mailbox.room.vip.Set(on);
    dirty = true;
}

bool GuestRoom::passwordSet(const std::string& text) {
    mailbox.password = text;
    // Same rule as maidStatusSet: no modified flag means no change is reported.
    if (!mailbox.password.modified) return false;
    dirty = true;
    return true;
}

void GuestRoom::dndSet(bool on) {
    mailbox.callblocking.Set(on);
    dirty = true;
}

// Unlike the other setters, this one writes at once and returns save()'s result.
bool GuestRoom::sponsorSet(const std::string& guestId) {
    mailbox.sponsor = guestId;
    dirty = true;  // a failed save leaves it set
    return save();
}

void GuestRoom::roomInfoSet(const DBACCESS::SubDocument& info) {
    // The guard skips self-assignment when the caller passes the mailbox's own sub-document.
    if (&info != &mailbox.room.guestinfo) mailbox.room.guestinfo = info;
    dirty = true;
}

void GuestRoom::customInfoSet(const DBACCESS::SubDocument& info) {
    if (&info != &mailbox.room.roominfo) mailbox.room.roominfo = info;
    dirty = true;
}

// Clears the sub-document. With keepPort, a stored "portid" survives the clear; an empty port is
// not written back.
void GuestRoom::roomInfoReset(DBACCESS::SubDocument& info, bool keepPort) {
    std::string port;
    if (keepPort) {
        const auto it = info.keptFields.find(creditFieldName(CREDIT_FIELD_PORTID));
        if (it != info.keptFields.end()) port = it->second.GetValue();
    }
    info.Init();
    if (!port.empty()) info.SetValue(creditFieldName(CREDIT_FIELD_PORTID), port);
}

// Only an actual change stamps the dates and resets the guest info (port dropped) and the room
// info (port kept). Checking out also clears the arrival and departure dates, email and phone.
// Setting the same state only marks the room dirty.
void GuestRoom::occupiedSet(bool on) {
    DBACCESS::PLRoom& r = mailbox.room;
    const bool occupied = r.occupied.value;
    if (occupied != on) {
        const std::string now = PLUTIL::FormatFileTime(PLUTIL::GetLocalFileTime(), kStampFormat);
        if (on) {
            r.checkedindate = now;
            r.checkedoutdate = std::string();
        } else {
            r.checkedindate = std::string();
            r.checkedoutdate = now;
            r.arrivaldate = std::string();
            r.departuredate = std::string();
            mailbox.email.Clear();
            mailbox.phone.Clear();
        }
        roomInfoReset(r.guestinfo, false);
        roomInfoReset(r.roominfo, true);
    }
    r.occupied.Set(on);
    dirty = true;
}

// An empty date clears the field. Otherwise the date must be 6 or 8 digits forming a valid date;
// on any failure nothing changes.
bool GuestRoom::stayDateSet(bool departure, const std::string& date, const char* function) {
    DBACCESS::BaseStrVar<DBACCESS::NumberStrModifier>& field =
        departure ? mailbox.room.departuredate : mailbox.room.arrivaldate;
    if (date.empty()) {
        field = std::string();
        dirty = true;
        return true;
    }
    if (!IsDigitsOnly(date) || (date.size() != 6 && date.size() != 8)) {
        TraceLogF(logId, PLUTIL::kTraceError,
                  departure ? "%s(%d) Invalid departure date [%s] contains non-numeric characters."
                            : "%s(%d) Invalid arrival date [%s] contains non-numeric characters.",
                  function, __LINE__, Printable(date).c_str());
        return false;
    }
    // Six digits get the century prefix. For example, "250315" becomes "20250315", which is
    // checked as year 2025, month 3, day 15.
    const std::string digits = date.size() == 6 ? "20" + date : date;
    const int year = std::stoi(digits.substr(0, 4));
    const int month = std::stoi(digits.substr(4, 2));
    const int day = std::stoi(digits.substr(6, 2));
    if (!PLUTIL::IsValidDate(year, month, day, true)) {
        TraceLogF(logId, PLUTIL::kTraceError,
                  departure ? "%s(%d) Departure date [%s] is not a valid date."
                            : "%s(%d) Arrival date [%s] is not a valid date.",
                  function, __LINE__, date.c_str());
        return false;
    }
    field = digits;
    dirty = true;
    return true;
}

bool GuestRoom::arrivalSet(const std::string& date) { return stayDateSet(false, date, PL_FUNC); }

bool GuestRoom::departureSet(const std::string& date) { return stayDateSet(true, date, PL_FUNC); }

// Names are copied only when non-empty, and any copied name takes the room out of the directory.
// Language is copied only when it is 0 or more. Sponsor and dates are copied even when empty. The
// record is saved at once.
bool GuestRoom::guestCopy(const DBACCESS::GuestDB& guest) {
    bool named = false;
    auto copyName = [&named](DBACCESS::BaseStrVar<DBACCESS::PrintableStrModifier>& to,
                             const DBACCESS::BaseStrVar<DBACCESS::PrintableStrModifier>& from) {
        const std::string text = from.GetValue();
        if (text.empty()) return;
        to = text;
        named = true;
    };
    copyName(mailbox.name.first_display, guest.name.first_display);
    copyName(mailbox.name.last_display, guest.name.last_display);
    copyName(mailbox.name.title, guest.name.title);
    if (named) mailbox.directory.Set(false);

    mailbox.room.vip.Set(guest.vip.value);
    if (guest.language.value >= 0) mailbox.language.Set(guest.language.value);
    mailbox.sponsor = guest.guestid.GetValue();
    mailbox.room.arrivaldate = guest.arrivaldate.GetValue();
    mailbox.room.departuredate = guest.departuredate.GetValue();
    dirty = true;
    return save();
}

void GuestRoom::roomArrayCopy(const GuestRoom& other) {
    if (&other == this) return;
    // Only the group id is copied.
    mailbox.room.groupid = other.mailbox.room.groupid;
}

// --- getters ---------------------------------------------------------------------------------

std::string GuestRoom::tenantIdGet() const { return mailbox.tenantid.GetValue(); }
std::string GuestRoom::firstNameGet() const { return mailbox.name.first_display.GetValue(); }
std::string GuestRoom::lastNameGet() const { return mailbox.name.last_display.GetValue(); }
std::string GuestRoom::cosNameGet() const { return mailbox.cosname.GetValue(); }
std::string GuestRoom::sponsorGet() const { return mailbox.sponsor.GetValue(); }
std::string GuestRoom::passwordGet() const { return mailbox.password.GetValue(); }
DBACCESS::SubDocument GuestRoom::roomInfoGet() const { return mailbox.room.guestinfo; }
DBACCESS::SubDocument GuestRoom::customInfoGet() const { return mailbox.room.roominfo; }
DBACCESS::PLProfile GuestRoom::profileGet() const { return DBACCESS::ProfileOfTenant(mailbox.tenantid.GetValue()); }

// A password equal to the default or to the mailbox number does not count as custom.
bool GuestRoom::hasCustomPassword() const {
    const std::string password = mailbox.password.GetValue();
    if (password == DBACCESS::DefaultMailboxPassword()) return false;
    return password != mailbox.number.GetValue();
}

// Names of the credit fields inside a room's sub-documents. An unknown code gives an empty name.
std::string GuestRoom::creditFieldName(int32_t code) {
    switch (code) {
        case CREDIT_FIELD_KEYSTATUS: return "keystatus";
        case CREDIT_FIELD_PORTID: return "portid";
        case CREDIT_FIELD_TYPE: return "credit_type";
        case CREDIT_FIELD_LIMIT: return "credit_limit";
        case CREDIT_FIELD_LIMIT_TIME: return "credit_limit_time";
        case CREDIT_FIELD_VALUE: return "credit_value";
        case CREDIT_FIELD_VALUE_TIME: return "credit_value_time";
        case CREDIT_FIELD_DATA_A: return "data_a";
        case CREDIT_FIELD_DATA_B: return "data_b";
        default: return std::string();
    }
}

}  // namespace HOSTEL
}  // namespace PELMORA
