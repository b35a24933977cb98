// Random emergency-call alerts from occupied rooms, posted through the callout channel only.
#include <Poco/String.h>

#include <string>
#include <vector>

#include "dbaccess/plmailbox.h"
#include "libeas/easnotification.h"
#include "lodgefeed.h"
#include "runstate.h"

namespace LODGEFEED {

namespace {

// Any value other than 1 to 3, including the 0 that the draw can give, maps to "Tower Two".
const char* LocationName(int32_t location) {
    switch (location) {
        case 1: return "Tower One";
        case 2: return "Main Hotel";
        case 3: return "Beach Resort";
        default: return "Tower Two";
    }
}

// Posts the alert of an occupied room and prints the line that opens with lead.
void AlertFrom(const DBACCESS::PLMailbox& mailbox, const std::string& lead) {
    // The two low bits of the draw give 0 to 3, so all four sites can come up; for example, a draw
    // of 6 gives 2, "Main Hotel".
    const int32_t location = Draw() & 3;
    const std::string number = Poco::trim(mailbox.number.value);
    const std::string name = mailbox.name.LastFirst();
    PostEmergencyCall(number, name, location);
    ReportSilentPeers();
    PrintLine(lead + Shown(number) + " " + Shown(name));
}

}  // namespace

// Every dialed and called field carries "911". Only the extension, the caller name and the site
// text differ from one alert to the next.
void PostEmergencyCall(const std::string& extension, const std::string& callerName, int32_t location) {
    PELMORA::LIBEAS::EASNotificationData alert;
    alert.emergencyNumber = std::string("911");
    alert.calledNumber = std::string("911");
    alert.numberDialed = std::string("911");
    alert.numberCalled = std::string("911");
    alert.callerExtension = extension;
    alert.pbxCallerName = callerName;
    alert.pbxCalledName = std::string();
    alert.source = std::string(LocationName(location));
    alert.operatorExtension = std::string("0");
    alert.PostCallout();
}

// First each occupied room gets a 1 in 21 chance (draw % 21 == 5), and the pass stops after two
// alerts. If none came up, a second pass gives at most one alert at 1 in 6.
void PostEmergencyCalls() {
    const std::vector<std::string> rooms = ListRooms();
    if (rooms.empty()) {
        // With no rooms, only the line end is written, and not even that once the database is
        // lost.
        if (!DatabaseLost()) Print("\r\n");
        return;
    }
    int posted = 0;
    for (const std::string& room : rooms) {
        DBACCESS::PLMailbox mailbox;
        // A failed read ends the run only when the database is lost; otherwise the room is judged
        // on the mailbox as it stands.
        if (ReadListedRoom(room, mailbox) == RoomRead::Failed && DatabaseLost()) return;
        if (!IsOccupied(mailbox) || Draw() % 21 != 5) continue;
        AlertFrom(mailbox, "Posting EAS from ");
        // Returning after the second alert skips the closing line end that a single alert gets.
        if (++posted == 2) return;
    }
    if (posted == 1) {
        Print("\r\n");
        return;
    }
    // None came up: the first occupied room that draws 3 of 6 gets one.
    for (const std::string& room : rooms) {
        DBACCESS::PLMailbox mailbox;
        if (ReadListedRoom(room, mailbox) == RoomRead::Failed && DatabaseLost()) return;
        // For example, a draw of 15 gives 15 % 6 == 3, so that room is forced.
        if (!IsOccupied(mailbox) || Draw() % 6 != 3) continue;
        AlertFrom(mailbox, "Forcing EAS from ");
        return;
    }
    Print("\r\n");
}

}  // namespace LODGEFEED
