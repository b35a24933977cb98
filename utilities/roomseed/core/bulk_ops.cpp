// The bulk room operations: one step per room mailbox (or per active wake-up call) inside a
// progress window, with the random choices of each operation.
#include "bulk_ops.h"

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "dbaccess/isiitems.h"
#include "dbaccess/randomguest.h"
#include "dbaccess/wakeupcall.h"
#include "foundation/helpers.h"
#include "foundation/plfunc.h"
#include "foundation/tracelog.h"
#include "room_frame.h"
#include "senders.h"
#include "speech.h"

namespace ROOMSEED {

namespace {

using GUEST_GENERATOR::RandomGuest;

// Turns a send result into a step failure. On success nothing is recorded and the failure text is
// ignored.
void Count(RoomLoop& loop, bool ok, const std::string& failure) {
    if (!ok) loop.Fail(failure);
}

}  // namespace

// The operations that pass true to RunOverRooms use the names generator. Those that pass false
// ignore it.
RunEnd CheckInAll(OperationHost& host) {
    if (!host.ServiceRunning()) return RunEnd::NotRun;
    // The list stays empty until the last callback fills it. While it is empty, every check-in
    // uses language 0.
    std::vector<int32_t> languages;
    return RunOverRooms(
        host, "Checking in all rooms", true,
        [&](RoomLoop& loop, const std::string& room, RandomGuest* names) {
        // Names are drawn before the room is read, so rooms that are skipped still use up a name.
        const std::string first = names->GetFirstName();
        const std::string last = names->GetLastName();
        DBACCESS::PLMailbox mailbox;
        // Anything other than a room mailbox, failed reads included, is passed over here without a
        // status line.
        if (StepRoom(loop, room, mailbox) != RoomState::Room) return;
        if (mailbox.room.occupied.value) {
            loop.Status(Fill("Already checked in %s", {room}));
            return;
        }
        // About 1 check-in in 31 is a VIP.
        const bool vip = std::rand() % 31 == 10;
        loop.Status(Fill(vip ? "Check in %s as %s %s VIP" : "Check in %s as %s %s", {room, first, last}));
        int32_t language = 0;
        // The low two bits equal 2 for about 1 room in 4, and only those rooms get a language
        // picked from the list.
        if ((std::rand() & 3) == 2 && !languages.empty()) language = PickOne(languages);
        std::string failure;
        Count(loop, SendCheckIn(room, first, last, vip, false, false, false, 0, std::string(), false, language, failure),
              failure);
        },
        [&](RoomLoop&, RandomGuest*) { languages = ListLanguageIds(); });
}

RunEnd CheckOutAll(OperationHost& host) {
    if (!host.ServiceRunning()) return RunEnd::NotRun;
    // This is asked once before the loop. Answering yes sends a check-out to vacant rooms as well.
    const bool includeCheckedOut = host.AskYesNo("Include checked out rooms?", "Attention");
    return RunOverRooms(host, "Checking out all rooms", false, [&](RoomLoop& loop, const std::string& room, RandomGuest*) {
        DBACCESS::PLMailbox mailbox;
        if (StepRoom(loop, room, mailbox) != RoomState::Room) return;
        if (!includeCheckedOut && !mailbox.room.occupied.value) {
            loop.Status(Fill("Already checked out %s", {room}));
            return;
        }
        loop.Status(Fill("Check out %s", {room}));
        std::string failure;
        Count(loop, SendCheckOut(room, std::string(), failure), failure);
    });
}

RunEnd RandomizeMaidStatus(OperationHost& host, bool includeCheckedOut) {
    if (!host.ServiceRunning()) return RunEnd::NotRun;
    // One code cache serves every room of the run.
    MaidCodeCache codes(false);
    return RunOverRooms(host, "Randomize Maid status", false, [&](RoomLoop& loop, const std::string& room, RandomGuest*) {
        // Six rooms in seven are skipped before any read, and they get no status line.
        if (std::rand() % 7 != 3) return;
        DBACCESS::PLMailbox mailbox;
        // Only failed reads stop here. Other non-room states go on to the occupancy test.
        if (StepRoom(loop, room, mailbox) == RoomState::Failed) return;
        if (!includeCheckedOut && !mailbox.room.occupied.value) return;
        std::string failure;
        // Passed to the helper so the status line shows the code it picks.
        const auto announce = [&](int32_t code) {
            loop.Status(Fill("Setting status for %s to %d", {room, std::to_string(code)}));
        };
        if (SetRandomMaidStatus(room, mailbox.tenantid.value, codes, announce, failure) && !failure.empty())
            loop.Fail(failure);
    });
}

RunEnd CancelAllWakeups(OperationHost& host) {
    if (!host.ServiceRunning()) return RunEnd::NotRun;
    const std::string caption = "Cancel all wakeups";
    DBACCESS::WakeupCallList calls;
    std::string error;
    // No connection gives an empty list too: only the outcome tells it from no calls.
    if (DBACCESS::ReadActiveWakeupCalls(std::string(), "wakeupcall", calls, &error) == DBACCESS::ReadOutcome::Failed) {
        LogDBError(PL_FUNC, __LINE__, Printable(error));
        host.Report(caption + ": the wake-up calls could not be read; " + ShownError(error));
        // A failed read ends the run as Finished, after the report.
        return RunEnd::Finished;
    }
    // With no active calls, no progress window is opened.
    if (calls.empty()) return RunEnd::Finished;
    // Steps are counted as wake-up calls here, not as room mailboxes.
    RoomLoop loop(host, caption, "wake-up call");
    loop.Start(static_cast<int32_t>(calls.size()));
    for (const auto& entry : calls) {
        // Cancelling stops the loop, and the calls not yet reached stay active.
        if (!loop.Next()) break;
        try {
            // The call's room is locked for the cancel, and the call read again under the lock.
            const std::string& room = entry.second;
            WithRoomLocked(loop, room, [&] {
                DBACCESS::WakeupCallEntry call;
                std::string error;
                const DBACCESS::ReadOutcome read = ReadRecord(
                    call, [&](std::string& e) { return call.ReadById(entry.first, e); }, "Wake-up call could not be read",
                    error);
                // A call that went meanwhile is no failure.
                if (read == DBACCESS::ReadOutcome::Failed) loop.Fail(error);
                // A missing or invalid call is skipped without a status line.
                if (read != DBACCESS::ReadOutcome::Found || !call.IsValid()) return;
                loop.Status(Fill("Cancel wakeup for %s", {call.mailbox.value}));
                std::string failure;
                // The event time is sent with surrounding spaces trimmed off.
                Count(loop, SendWakeupCancel(call.mailbox.value, PLUTIL::Trim(call.eventtime.value, " "), failure),
                      failure);
            });
        } catch (const std::exception& e) {
            // An exception from the lock, the read or the send counts as a failure of this call
            // only, and the loop goes on.
            loop.Fail(e, PL_FUNC, __LINE__);
        }
    }
    return loop.Finish();
}

RunEnd RandomizeWakeupCalls(OperationHost& host) {
    if (!host.ServiceRunning()) return RunEnd::NotRun;
    return RunOverRooms(host, "Creating Wakeup Calls", true, [&](RoomLoop& loop, const std::string& room, RandomGuest* names) {
        DBACCESS::PLMailbox mailbox;
        if (StepRoom(loop, room, mailbox) == RoomState::Failed) return;
        // Vacant rooms are skipped, and so are five occupied rooms in six.
        if (!mailbox.room.occupied.value || std::rand() % 6 != 3) {
            loop.Status(Fill("Skipping %s", {room}));
            return;
        }
        // The call falls 1 to 3 days ahead, plus 0 to 80 minutes. For example, draws of 1 and 30
        // give 2 days and 30 minutes from now.
        PLUTIL::FileTime when =
            PLUTIL::GetLocalFileTime() + static_cast<PLUTIL::FileTime>(std::rand() % 3 + 1) * PLUTIL::kFileTimeDay;
        when += static_cast<PLUTIL::FileTime>(std::rand() % 81) * PLUTIL::kFileTimeMinute;
        // The time is sent as twelve digits: year, month, day, hour, minute.
        const std::string time = PLUTIL::FormatFileTime(when, "%Y%m%d%H%M");
        // About one call in six is set to recur.
        const bool recurs = std::rand() % 6 == 3;
        std::string failure;
        if (SendWakeupSet(room, recurs, names->GetFullName(), time, failure))
            loop.Status(Fill("Wakeup call created for %s at %s", {room, time}));
        else
            loop.Fail(failure);
    });
}

RunEnd PostRandomInventory(OperationHost& host) {
    if (!host.ServiceRunning()) return RunEnd::NotRun;
    return RunOverRooms(host, "Posting Inventory", true, [&](RoomLoop& loop, const std::string& room, RandomGuest* names) {
        DBACCESS::PLMailbox mailbox;
        if (StepRoom(loop, room, mailbox) == RoomState::Failed) return;
        // An occupied room is picked with a chance of 1 in 11.
        if (!mailbox.room.occupied.value || std::rand() % 11 != 5) {
            loop.Status(Fill("Skipping %s", {room}));
            return;
        }
        const std::string reporter = names->GetFullName();
        // The item list is read again for each picked room. If it is empty, the room ends with no
        // status line and no failure.
        const DBACCESS::ISIItemList items = DBACCESS::ListISIItems("isi-item");
        if (items.empty()) return;
        std::vector<std::string> ids;
        for (const auto& item : items) ids.push_back(item.first);
        // One choice beyond the last item stands for posting nothing, so a draw can land on an
        // empty posting.
        const int32_t choices = static_cast<int32_t>(ids.size()) + 1;  // the last choice posts nothing
        int32_t postings = std::rand() % 3 + 1;
        // The cap keeps the redraw loop from running forever. With one item, choices is 2, and a
        // draw of 3 postings is cut to 2.
        if (postings > choices) postings = choices;
        std::set<int32_t> used;
        for (int32_t n = 0; n < postings; ++n) {
            int32_t index = std::rand() % choices;
            while (n > 0 && used.count(index)) index = std::rand() % choices;
            used.insert(index);
            // The quantity, 1 or 2, is drawn even when the choice then turns out to post nothing.
            const int32_t quantity = (std::rand() & 1) ? 2 : 1;
            if (index >= static_cast<int32_t>(ids.size())) continue;
            const std::string& id = ids[static_cast<std::size_t>(index)];
            // An empty return from PostISIItem counts as not posted.
            const bool posted = !DBACCESS::PostISIItem(room, id, quantity, reporter).empty();
            // The status line appears whether or not the posting succeeded.
            loop.Status(Fill("Posting %d items for room %s as %s", {std::to_string(quantity), room, reporter}));
            if (!posted) loop.Fail("Item " + id + " could not be posted");
        }
    });
}

namespace {

// An occupied room drawn with chance 1 in 3; the other rooms get their "Skipping" line.
bool DrawOccupiedRoom(RoomLoop& loop, const std::string& room) {
    DBACCESS::PLMailbox mailbox;
    if (StepRoom(loop, room, mailbox) == RoomState::Failed) return false;
    if (!mailbox.room.occupied.value) {
        loop.Status(Fill("Skipping %s, unoccupied", {room}));
        return false;
    }
    // Two occupied rooms in three are skipped.
    if (std::rand() % 3 != 1) {
        loop.Status(Fill("Skipping %s", {room}));
        return false;
    }
    return true;
}

}  // namespace

RunEnd PostRandomMessages(OperationHost& host) {
    if (!host.ServiceRunning()) return RunEnd::NotRun;
    return RunOverRooms(host, "Posting random messages", true, [&](RoomLoop& loop, const std::string& room, RandomGuest*) {
        if (!DrawOccupiedRoom(loop, room)) return;
        loop.Status(Fill("Posting to %s", {room}));
        PostTestVoiceMessage(room, std::string());
    });
}

RunEnd PostRandomTextMessages(OperationHost& host) {
    if (!host.ServiceRunning()) return RunEnd::NotRun;
    return RunOverRooms(host, "Posting random text messages", true,
                        [&](RoomLoop& loop, const std::string& room, RandomGuest*) {
                            if (!DrawOccupiedRoom(loop, room)) return;
                            // The count is 0, 1 or 2, and it is sent as the room's text message
                            // count.
                            const int32_t count = std::rand() % 3;
                            loop.Status(Fill("Posting %d to %s", {std::to_string(count), room}));
                            std::string failure;
                            Count(loop, SetTextMessageCount(room, count, failure), failure);
                        });
}

}  // namespace ROOMSEED
