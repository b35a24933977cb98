/*
 * Turns a hospitality request into the compact JSON text of an activity event. Which keys appear
 * depends on the event kind, and some keys are always written while others only when their tag has
 * a value. The room and language are resolved through database lookups that fall back rather than
 * fail. A timestamp and, for known sources, the source name are added last, and every "/" in the
 * output is escaped.
 */
#include "libhostel/eventapi.h"

#include <Poco/JSON/Object.h>

#include <exception>
#include <sstream>

#include "checkincommon.h"
#include "dbaccess/mailboxlookups.h"
#include "dbaccess/plhostel.h"
#include "foundation/activity.h"
#include "foundation/tracelog.h"
#include "libhostel/command.h"

namespace PELMORA {
namespace HOSTEL {

using checkin::Text;

namespace {

// Language id looked up when a non-PMS request carries no numeric language tag.
constexpr int32_t kDefaultLanguageId = 101;

// The room id of the mailbox; the number itself when there is none.
std::string RoomOf(const std::string& mailbox) {
    // A lookup that throws is logged and the mailbox number itself is returned, so the event still
    // has a room value.
    try {
        return DBACCESS::RoomIdOfMailbox(mailbox);
    } catch (const std::exception& e) {
        LogDBError(PL_FUNC, __LINE__, DBACCESS::ExceptionText(e));
    }
    return mailbox;
}

// The display text of the request's language in the configuration of its hospitality server.
std::string LanguageOf(const PLUTIL::TagMessage& request, uint32_t source) {
    // Server defaults to 1 when the tag is absent; if the configuration cannot be read, Init
    // leaves a default configuration to search.
    const int32_t server = request.GetTag(TAG_HOSTEL_SERVER).AsUInt(1);
    DBACCESS::PLHostel hostel;
    if (!hostellog::ReadHostel(hostel, server, PLUTIL::kDefaultModule, PL_FUNC, __LINE__, true)) hostel.Init();
    const PLUTIL::TagValue language = request.GetTag(TAG_LANGUAGE);
    // PMS requests send the PMS code of a language, but a PMS request that is part of a move
    // carries the numeric id, as other sources do.
    const bool pmsCode = source == SOURCE_PMS && !request.GetTag(TAG_PART_OF_MOVE).AsBool(false);
    const DBACCESS::PLHostelLanguage entry = pmsCode ? hostel.languages.FindByPmsValue(language.AsString(std::string()))
                                                     : hostel.languages.Find(language.AsUInt(kDefaultLanguageId));
    return entry.displaytext.GetValue();
}

}  // namespace

std::string EventAPI::TagMessageToJSON(int32_t kind, const PLUTIL::TagMessage& request) {
    const uint32_t source = static_cast<uint32_t>(request.GetTag(TAG_SOURCE).AsUInt(0));
    Poco::JSON::Object json;  // keys come out in ascending order
    json.set("event", kind);

    // always writes the key even when the tag is empty; present omits empty values.
    auto always = [&](const char* key, int32_t tag) { json.set(key, Text(request, tag)); };
    auto present = [&](const char* key, int32_t tag) {
        std::string value = Text(request, tag);
        if (!value.empty()) json.set(key, value);
    };
    auto mailboxAndRoom = [&] {
        const std::string mailbox = Text(request, TAG_ROOM);
        json.set("mailbox", mailbox);
        json.set("room", RoomOf(mailbox));
    };
    auto guestKeys = [&] {
        present("guestid", TAG_GUEST_ID);
        present("firstname", TAG_FIRST_NAME);
        present("lastname", TAG_LAST_NAME);
        present("title", TAG_TITLE);
        if (!Text(request, TAG_LANGUAGE).empty()) json.set("language", LanguageOf(request, source));
        present("arrivaldate", TAG_ARRIVAL);
        present("departuredate", TAG_DEPARTURE);
        present("group", TAG_GROUP);
        present("vip", TAG_VIP);
        present("share", TAG_SHARE);
    };

    switch (kind) {
    // Kinds 4, 5 and 8 and the wake-up kinds share the same keys; only kind 5 adds line and count.
    case 4:
    case 5:
    case EVENT_WAKEUP_SET:
    case EVENT_WAKEUP_CANCEL:
    case 8:
        mailboxAndRoom();
        always("id", TAG_ID);
        always("date", TAG_DATE);
        always("time", TAG_TIME);
        if (kind == 5) {
            always("line", TAG_LINE);
            always("count", TAG_COUNT);
        }
        break;
    case EVENT_CHECK_IN:
        mailboxAndRoom();
        json.set("isforsync", request.GetTag(TAG_SYNC).AsBool(false));
        guestKeys();
        break;
    case EVENT_CHECK_OUT:
        mailboxAndRoom();
        json.set("isforsync", request.GetTag(TAG_SYNC).AsBool(false));
        present("guestid", TAG_GUEST_ID);
        break;
    // A move writes the raw from and to numbers, with no room lookup.
    case EVENT_MOVE:
        always("from", TAG_ROOM);
        always("to", TAG_DESTINATION);
        present("guestid", TAG_GUEST_ID);
        break;
    case EVENT_UPDATE:
        mailboxAndRoom();
        present("cos", TAG_COS);
        present("dnd", TAG_DND);
        present("maidstatus", TAG_MAID_STATUS);
        present("textcount", TAG_TEXT_COUNT);
        guestKeys();
        break;
    // Other kinds get only the event, timestamp and source keys.
    default:
        break;
    }

    json.set("timestamp", PLUTIL::ActivityTime::Now().timestamp);
    if (const char* name = RequestSourceName(source)) {
        json.set("source", std::string(name));
        if (RequestSourceHasActor(source)) always("actor", TAG_USER);
    }

    std::ostringstream out;
    // Indent 0 makes the output a single line with no added whitespace.
    json.stringify(out, 0);
    // The writer's escaping: every "/" as "\/" (outside strings the text has none).
    const std::string compact = out.str();
    std::string text;
    text.reserve(compact.size() + 8);
    // For example the value a/b leaves as a\/b.
    for (char c : compact) {
        if (c == '/') text += '\\';
        text += c;
    }
    return text;
}

}  // namespace HOSTEL
}  // namespace PELMORA
