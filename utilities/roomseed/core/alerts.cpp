#include "alerts.h"

#include <cstdlib>
#include <exception>
#include <string>

#include "dbaccess/mailboxlookups.h"
#include "dbaccess/mongodbbase.h"
#include "dbaccess/plmailbox.h"
#include "dbaccess/pltenant.h"
#include "foundation/helpers.h"
#include "foundation/mask.h"
#include "foundation/plfunc.h"
#include "foundation/tracelog.h"
#include "libeas/easnotification.h"

namespace ROOMSEED {

namespace {

constexpr int32_t kModule = 1077;
constexpr int kMostAlertsPerRun = 2;

std::string WithoutBlanks(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
        if (c != ' ') out += c;
    return out;
}

// A database failure's text for a trace line: secrets masked, control bytes escaped.
std::string SafeError(const std::exception& e) {
    return PLUTIL::EscapeControls(PLUTIL::MaskSecrets(DBACCESS::ExceptionText(e)));
}

// The room read into mailbox; false when it cannot be read or is no room mailbox (unoccupied).
bool ReadOccupiedRoom(const std::string& number, DBACCESS::PLMailbox& mailbox) {
    std::string error;
    try {
        if (mailbox.Read(number, error) != 0) return false;
    } catch (const std::exception& e) {
        LogDBError(PL_FUNC, __LINE__, SafeError(e));
        return false;
    }
    return mailbox.type.value == DBACCESS::MAILBOX_TYPE_ROOM && mailbox.room.occupied.value;
}

// An alert from the room, as if its guest had dialled 911.
void RaiseAlert(Progress& progress, DBACCESS::PLMailbox& mailbox) {
    const std::string number = WithoutBlanks(mailbox.number.GetValue());
    const std::string name = mailbox.name.LastFirst();
    progress.SetStatus(PLUTIL::EscapeControls("Alert from " + number + " " + name));

    DBACCESS::PLTenant tenant;
    std::string error;
    try {
        tenant.Read(WithoutBlanks(mailbox.tenantid.GetValue()), error);
    } catch (const std::exception& e) {
        LogDBError(PL_FUNC, __LINE__, SafeError(e));
    }
    SendEmergencyAlert(number, name, WithoutBlanks(tenant.omailbox.GetValue()),
                       WithoutBlanks(tenant.oextension.GetValue()));
}

}  // namespace

void SendEmergencyAlert(const std::string& callerExtension, const std::string& callerName,
                        const std::string& operatorMailbox, const std::string& operatorExtension) {
    try {
        PELMORA::LIBEAS::EASNotificationData alert;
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
        alert.PostEmail(kModule);
        alert.PostCallout();
        alert.PostVoiceMessage();
        alert.PostSlack(kModule);
        alert.PostSMS();
    } catch (const std::exception& e) {
        TraceLogF(kModule, PLUTIL::kTraceError, "%s(%d) Alert from %s failed: %s", PL_FUNC, __LINE__,
                  PLUTIL::EscapeControls(callerExtension).c_str(), SafeError(e).c_str());
    }
}

RunEnd PostRandomAlerts(OperationHost& host) {
    if (!host.ServiceRunning()) return RunEnd::NotRun;
    std::unique_ptr<Progress> progress = host.MakeProgress("Randomize EAS");

    DBACCESS::MailboxNumberSet rooms;
    try {
        rooms = DBACCESS::ListGuestMailboxes("mailbox");
    } catch (const std::exception& e) {
        LogDBError(PL_FUNC, __LINE__, SafeError(e));
    }

    progress->Show();
    progress->SetRange(static_cast<int32_t>(rooms.size()));
    int alerts = 0;
    bool cancelled = false;
    for (const std::string& room : rooms) {
        progress->StepIt();
        progress->PumpMessages();
        if (progress->TakeCancelled()) {
            cancelled = true;
            break;
        }
        DBACCESS::PLMailbox mailbox;
        if (ReadOccupiedRoom(room, mailbox) && std::rand() % 21 == 5) {
            RaiseAlert(*progress, mailbox);
            if (++alerts == kMostAlertsPerRun) break;
        } else {
            progress->SetStatus(PLUTIL::EscapeControls("Skipping " + room));
        }
    }

    // Nothing raised in a whole pass: one more pass, with better odds, for at most one alert.
    if (!cancelled && alerts == 0) {
        for (const std::string& room : rooms) {
            DBACCESS::PLMailbox mailbox;
            if (ReadOccupiedRoom(room, mailbox) && std::rand() % 6 == 3) {
                RaiseAlert(*progress, mailbox);
                break;
            }
            progress->SetStatus(PLUTIL::EscapeControls("Skipping " + room));
        }
    }

    progress->Close();
    return cancelled ? RunEnd::Cancelled : RunEnd::Finished;
}

}  // namespace ROOMSEED
