// The occupancy randomizer: a third of the rooms change hands per pass, with random guests and,
// as the check boxes ask, random extras for each check-in.
#include "occupancy.h"

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "dbaccess/plmailbox.h"
#include "dbaccess/pltemplate.h"
#include "dbaccess/randomguest.h"
#include "foundation/helpers.h"
#include "room_frame.h"
#include "senders.h"
#include "speech.h"

namespace ROOMSEED {

namespace {

using GUEST_GENERATOR::RandomGuest;

// Builds 10 to 30 group labels (10 + rand() % 21) once per pass. CheckIn draws one per guest, so
// labels repeat across rooms, and an Empty form gives the guest no group text.
std::vector<std::string> MakeGroupTexts(OccupancyPass pass, RandomGuest& names) {
    // The two passes number the six forms differently.
    enum Form { Family, Wedding, Flight, Corp, Number, Empty };
    // Each order holds all six forms once, so every form stays one in six likely. Only the mapping
    // of a rand value differs: 0 gives Flight in the dialog pass and Family in the automation
    // pass.
    static const Form dialogOrder[6] = {Flight, Wedding, Family, Corp, Number, Empty};
    static const Form automationOrder[6] = {Family, Wedding, Flight, Corp, Number, Empty};
    const Form* order = pass == OccupancyPass::Dialog ? dialogOrder : automationOrder;
    std::vector<std::string> texts;
    const int32_t count = 10 + std::rand() % 21;
    for (int32_t i = 0; i < count; ++i) {
        switch (order[std::rand() % 6]) {
            case Family: texts.push_back(names.GetLastName() + " family"); break;
            case Wedding: texts.push_back(names.GetLastName() + " wedding"); break;
            // Flight labels run from Flight 100 to Flight 105, and the Number form from 99000 to
            // 99500.
            case Flight: texts.push_back("Flight " + std::to_string(100 + std::rand() % 6)); break;
            case Corp: texts.push_back(names.GetLastName() + " Corp"); break;
            case Number: texts.push_back(std::to_string(99000 + std::rand() % 501)); break;
            case Empty: texts.push_back(std::string()); break;
        }
    }
    return texts;
}

// Adds a prompt at the position unless one is there.
void AddPrompt(DBACCESS::PLMailbox& mailbox, int32_t position, const std::string& path) {
    // A position that already has a prompt keeps it, so a later recording aimed at that position
    // does not replace the stored path.
    if (mailbox.prompts.entries.count(position)) return;
    DBACCESS::PLItem item;
    item.pos.Set(position);
    item.data = path;
    mailbox.prompts.Add(item);
}

// One randomizing pass over the rooms. Prepare must run before any Room call, since CheckIn reads
// names_ and the picks draw from the voices_, groupTexts_ and languages_ that Prepare fills.
class Pass {
public:
    Pass(OccupancyPass pass, const OccupancyChoices& choices)
        : pass_(pass), choices_(choices), dialog_(pass == OccupancyPass::Dialog), maidCodes_(true) {}

    void Prepare(RandomGuest& names) {
        names_ = &names;
        if (dialog_) {
            // Voices are listed only for the dialog pass, the only pass that makes recordings.
            const std::set<std::string> voices = PELMORA::TTSToWav::ListVoices();
            voices_.assign(voices.begin(), voices.end());
        }
        if (choices_.group) groupTexts_ = MakeGroupTexts(pass_, names);
        languages_ = ListLanguageIds();
    }

    void Room(RoomLoop& loop, const std::string& room) {
        DBACCESS::PLMailbox mailbox;
        std::string error;
        const RoomState state = ReadListedRoom(room, mailbox, error);
        if (state == RoomState::Failed) {
            loop.Fail(error);
            return;
        }
        // A listed entry that is not a room counts as vacant here.
        const bool occupied = state == RoomState::Room && mailbox.room.occupied.value;
        // An occupied room goes on only when t is 1, and a vacant one only when t is 0, so about a
        // third of each kind is touched per pass.
        int32_t t = std::rand() % 3;
        if (t != (occupied ? 1 : 0)) {
            loop.Status("Skipping " + room);
            return;
        }
        // With guest ids, an occupied room draws again from 10 to 19, and only 15 (one in ten)
        // adds a second guest instead of checking out. Without guest ids t stays 1, so an occupied
        // room that was picked is always checked out.
        if (occupied && choices_.guestId) t = 10 + std::rand() % 10;
        // The tenant is taken before the check-in or check-out changes the room, and is used later
        // for the maid status.
        const std::string tenant = mailbox.tenantid.value;
        if (occupied && t != 15) {
            loop.Status("Check out " + room);
            std::string failure;
            if (!SendCheckOut(room, std::string(), failure)) loop.Fail(failure);
        } else {
            CheckIn(loop, room, t == 15);
        }
        if (dialog_ && choices_.maidStatus) MaidStatus(loop, room, tenant);
    }

private:
    void CheckIn(RoomLoop& loop, const std::string& room, bool additional) {
        const std::string first = names_->GetFirstName();
        const std::string last = names_->GetLastName();
        // VIP and DND each hit one time in 31, and the arrival and departure dates one time in
        // five, each only when its box is set.
        const bool vip = choices_.vip && std::rand() % 31 == 10;
        const bool dnd = choices_.dnd && std::rand() % 31 == 10;
        const bool guestId = choices_.guestId;
        const bool arrival = choices_.arrivalDate && std::rand() % 5 == 2;
        const bool departure = choices_.departureDate && std::rand() % 5 == 2;
        // Zero to two text messages per guest, and only in the dialog pass.
        const int32_t textCount = dialog_ && choices_.textMessage ? std::rand() % 3 : 0;
        int32_t language = 0;
        // A language is set one time in five for the dialog pass and one in four for the
        // automation pass. An empty language list leaves it at 0.
        const bool languageHit = dialog_ ? std::rand() % 5 == 2 : (std::rand() & 3) == 2;
        if (languageHit && !languages_.empty()) language = PickOne(languages_);
        std::string group;
        if (!groupTexts_.empty()) group = PickOne(groupTexts_);
        std::string failure;
        if (!SendCheckIn(room, first, last, vip, dnd, guestId, departure, textCount, group, arrival, language,
                         failure)) {
            loop.Fail(failure);
            return;
        }
        // The room is read again after the check-in, so the recordings are written onto the room
        // as the check-in left it.
        DBACCESS::PLMailbox mailbox;
        std::string error;
        const bool read = ReadRoom(room, mailbox, error) != RoomState::Failed;
        // The status names the guest even when the re-read failed, because the check-in itself
        // went through.
        loop.Status(Fill(additional ? "Check in additional guest to %s as %s %s" : "Check in %s as %s %s",
                         {room, first, last}));
        if (!read) {
            // Without the room as stored nothing more is done to it: a write would put back what
            // the read did not give.
            loop.Fail(error);
            return;
        }
        if (!dialog_) {
            if (!choices_.maidStatus) MaidStatus(loop, room, mailbox.tenantid.value);
            return;
        }
        // Only the dialog pass gets here: first the recordings, then, when asked for, a test voice
        // message one time in three.
        Recordings(loop, room, mailbox, first, last);
        if (choices_.voiceMessage && std::rand() % 3 == 1) {
            loop.Status("Posting msg " + room);
            PostTestVoiceMessage(room, std::string());
        }
    }

    void MaidStatus(RoomLoop& loop, const std::string& room, const std::string& tenant) {
        std::string failure;
        // The same maidCodes_ is passed for every room of the pass.
        if (SetRandomMaidStatus(room, tenant, maidCodes_, {}, failure) && !failure.empty()) loop.Fail(failure);
    }

    void Recordings(RoomLoop& loop, const std::string& room, DBACCESS::PLMailbox& mailbox, const std::string& first,
                    const std::string& last) {
        if (!choices_.nameRecording && !choices_.greeting) return;
        // An empty voice list, an empty chosen voice, or a room number that trims to nothing
        // leaves the room without recordings.
        if (voices_.empty()) return;
        const std::string voice = PickOne(voices_);
        if (voice.empty()) return;
        const std::string folder = PLUTIL::Trim(mailbox.number.value, " ");
        if (folder.empty()) return;
        bool changed = false;
        if (choices_.nameRecording) {
            // File names carry the local time to the second, for example name0314093005.wav. Two
            // recordings made in the same second for the same folder get the same name.
            const std::string file = PLUTIL::FormatFileTime(PLUTIL::GetLocalFileTime(), "name%m%d%H%M%S") + ".wav";
            const std::string path = PLUTIL::GetDataPath("VMUSER", folder, file);
            loop.Status(Fill("Creating name for %s using %s", {room, voice}));
            if (PELMORA::TTSToWav::SpeakToFile(first + " " + last, path, voice)) {
                // The name recording goes at prompt position 1.
                mailbox.name_recording.Set(1);
                AddPrompt(mailbox, mailbox.name_recording.value, path);
                changed = true;
            }
        }
        if (choices_.greeting) {
            const std::string file = PLUTIL::FormatFileTime(PLUTIL::GetLocalFileTime(), "%m%d%H%M%S") + ".grt";
            const std::string path = PLUTIL::GetDataPath("VMUSER", folder, file);
            loop.Status(Fill("Creating greeting for %s using %s", {room, voice}));
            const std::string text = "You've reached the voicemail box of " + first + " " + last +
                                     ", I am currently unavailable right now. Please leave a message and I will "
                                     "return your call as soon as possible.";
            if (PELMORA::TTSToWav::SpeakToFile(text, path, voice)) {
                // Only greetings still at 0 are pointed at position 2, and one already set keeps
                // its value. The prompt goes at the busy greeting's position: with busy at 3, the
                // new file lands at 3.
                for (DBACCESS::ValueVar<int32_t>* greeting :
                     {&mailbox.busy_greeting, &mailbox.blocking_greeting, &mailbox.rna_greeting})
                    if (greeting->value == 0) greeting->Set(2);
                AddPrompt(mailbox, mailbox.busy_greeting.value, path);
                changed = true;
            }
        }
        // The room is written only when a recording was made, so a failed speech run leaves the
        // stored room as it was read.
        if (!changed) return;
        std::string error;
        if (mailbox.Write(error) != DBACCESS::DB_OK) loop.Fail(error);
    }

    OccupancyPass pass_;
    OccupancyChoices choices_;
    bool dialog_;
    // Points at the generator handed to Prepare.
    RandomGuest* names_ = nullptr;
    std::vector<std::string> voices_;
    std::vector<std::string> groupTexts_;
    std::vector<int32_t> languages_;
    MaidCodeCache maidCodes_;
};

}  // namespace

// Returns NotRun without a progress window when the service is stopped, otherwise whatever
// RunOverRooms returns. The lambdas capture work by reference, and work lives through the whole
// run. The per-room generator argument is ignored in favour of the one given to Prepare.
RunEnd RandomizeOccupancy(OperationHost& host, OccupancyPass pass, const OccupancyChoices& choices,
                          const std::function<void()>& onRoom) {
    if (!host.ServiceRunning()) return RunEnd::NotRun;
    Pass work(pass, choices);
    return RunOverRooms(
        host, "Randomize Occupancy", true,
        [&](RoomLoop& loop, const std::string& room, RandomGuest*) {
            // onRoom runs before the room's work, so it is called for every room, including those
            // that are then skipped.
            if (onRoom) onRoom();
            work.Room(loop, room);
        },
        [&](RoomLoop&, RandomGuest* names) { work.Prepare(*names); });
}

}  // namespace ROOMSEED
