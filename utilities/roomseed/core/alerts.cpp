/*
 * Raises test emergency alerts from guest rooms, each shaped like a 911 call. PostRandomAlerts
 * steps through the listed room mailboxes in a RoomLoop progress window and picks occupied rooms
 * by chance. For each picked room, RaiseAlert reads the room's tenant to find the operator mailbox
 * and extension, then hands everything to SendEmergencyAlert. SendEmergencyAlert fills one
 * notification and posts it through each channel in turn. If the first pass raises nothing, a
 * second pass with better odds may raise one alert.
 */
#include "alerts.h"

#include <cstdlib>
#include <exception>
#include <set>
#include <string>
#include <vector>

#include "dbaccess/plmailbox.h"
#include "dbaccess/pltenant.h"
#include "foundation/helpers.h"
#include "foundation/plfunc.h"
#include "foundation/tracelog.h"
#include "libeas/easnotification.h"
#include "module_id.h"
#include "room_frame.h"

namespace ROOMSEED {

namespace {

// The first pass stops as soon as this many alerts are raised. The second pass raises at most one.
constexpr int kMostAlertsPerRun = 2;

// Drops only space characters, so "1 01" becomes "101". Tabs and other whitespace stay.
std::string WithoutBlanks(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
        if (c != ' ') out += c;
    return out;
}

// A room mailbox with a guest in it; rooms that are no room mailbox or are vacant are passed over.
bool Occupied(RoomState state, const DBACCESS::PLMailbox& mailbox) {
    return state == RoomState::Room && mailbox.room.occupied.value;
}

// An alert from the room, as if its guest had dialled 911.
void RaiseAlert(RoomLoop& loop, DBACCESS::PLMailbox& mailbox) {
    const std::string number = WithoutBlanks(mailbox.number.GetValue());
    const std::string name = mailbox.name.LastFirst();
    loop.Status("Alert from " + number + " " + name);

    // If Read throws, the error is logged and the alert is still sent.
    DBACCESS::PLTenant tenant;
    std::string error;
    try {
        tenant.Read(WithoutBlanks(mailbox.tenantid.GetValue()), error);
    } catch (const std::exception& e) {
        LogDBError(PL_FUNC, __LINE__, ShownError(e));
    }
    SendEmergencyAlert(number, name, WithoutBlanks(tenant.omailbox.GetValue()),
                       WithoutBlanks(tenant.oextension.GetValue()));
}

}  // namespace

void SendEmergencyAlert(const std::string& callerExtension, const std::string& callerName,
                        const std::string& operatorMailbox, const std::string& operatorExtension) {
    // An exception from any step skips the steps after it, so later channels get nothing. It is
    // traced with the caller extension escaped.
    try {
        PELMORA::LIBEAS::EASNotificationData alert;
        // Every number field of the notification is set to "911", so each channel sees an
        // emergency call.
        alert.emergencyNumber = std::string("911");
        alert.callerExtension = callerExtension;
        alert.calledNumber = std::string("911");
        alert.pbxCallerName = callerName;
        alert.pbxCalledName = std::string();
        alert.numberDialed = std::string("911");
        alert.numberCalled = std::string("911");
        alert.source = std::string("Via RoomSeed");
        alert.operatorMailbox = operatorMailbox;
        alert.operatorExtension = operatorExtension;

        alert.FindMailbox();
        alert.PostEmail(kRoomseedModule);
        alert.PostCallout();
        alert.PostVoiceMessage();
        alert.PostSlack(kRoomseedModule);
        alert.PostSMS();
    } catch (const std::exception& e) {
        TraceLogF(kRoomseedModule, PLUTIL::kTraceError, "%s(%d) Alert from %s failed: %s", PL_FUNC, __LINE__,
                  PLUTIL::EscapeControls(callerExtension).c_str(), ShownError(e).c_str());
    }
}

RunEnd PostRandomAlerts(OperationHost& host) {
    // When the service is not running, nothing is read and no window is opened.
    if (!host.ServiceRunning()) return RunEnd::NotRun;
    RoomLoop loop(host, "Randomize EAS");

    // ListRooms puts a read error here. The rooms are then likely empty, and the text is reported
    // only after Finish.
    std::string unread;
    const std::vector<std::string> rooms = ListRooms(unread);

    loop.Start(static_cast<int32_t>(rooms.size()));
    int alerts = 0;
    bool cancelled = false;
    std::set<std::string> failed;  // counted in the first pass
    for (const std::string& room : rooms) {
        // Cancelling marks the run cancelled, and that also stops the second pass from running.
        if (!loop.Next()) {
            cancelled = true;
            break;
        }
        DBACCESS::PLMailbox mailbox;
        const RoomState state = StepRoom(loop, room, mailbox);
        if (state == RoomState::Failed) {
            // The room is remembered so that a failed read in the second pass does not count it a
            // second time.
            failed.insert(room);
            continue;
        }
        // An occupied room raises an alert with a chance of 1 in 21.
        if (Occupied(state, mailbox) && std::rand() % 21 == 5) {
            RaiseAlert(loop, mailbox);
            // Reaching the limit leaves alerts above zero, so the second pass is skipped.
            if (++alerts == kMostAlertsPerRun) break;
        } else {
            loop.Status("Skipping " + room);
        }
    }

    // Nothing raised in a whole pass: one more pass, with better odds, for at most one alert. A room
    // whose read fails now counts as failed unless it was counted in the first pass.
    if (!cancelled && alerts == 0) {
        for (const std::string& room : rooms) {
            DBACCESS::PLMailbox mailbox;
            std::string error;
            // This pass reads rooms without advancing the loop's progress.
            const RoomState state = ReadListedRoom(room, mailbox, error);
            if (state == RoomState::Failed) {
                // insert().second is true only for a room not yet in the set, so each room is
                // counted as failed at most once.
                if (failed.insert(room).second) loop.FailUnstepped(error);
                continue;
            }
            // The odds here are 1 in 6, against 1 in 21 in the first pass.
            if (Occupied(state, mailbox) && std::rand() % 6 == 3) {
                RaiseAlert(loop, mailbox);
                break;
            }
            loop.Status("Skipping " + room);
        }
    }

    // The Finish result is returned even when a read error is reported.
    const RunEnd end = loop.Finish();
    if (!unread.empty()) host.Report("Randomize EAS: the rooms could not be read; " + ShownError(unread));
    return end;
}

}  // namespace ROOMSEED
