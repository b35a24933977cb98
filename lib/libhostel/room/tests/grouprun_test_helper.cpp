// Helper process of the group race tests: one run on the test's hotel, doing group operations
// that arrive one a line on standard input, and answering each with one line.
//   grouprun_test_helper [--registry FILE] [--lease-ms N]
// It answers "ready" first. Then, for each line:
//   join ROOM GROUPID    the room joins the group id: "joined MAILBOX", "unusable", "failed"
//                        or "undecodable" (with the mailbox groupAdd gave, when any)
//   leave ROOM           the room leaves every group (its check-out): "left" or "failed"
//   quit                 ends the run
// Anything else answers "bad line", and so does a line longer than 1,024 characters. With
// --registry, that registry file is used instead of the one CORVEL_REGISTRY names (another
// database address, say). With --lease-ms, the group pool leases of the run last N milliseconds
// (1 to 600,000) instead of the default.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "dbaccess/grouppool.h"
#include "foundation/tracelog.h"
#include "libhostel/guestroom.h"
#include "libhostel/roomhelpers.h"

namespace {

constexpr int32_t kLogId = 1101;
constexpr std::size_t kLineLimit = 1024;

// The next line of standard input; one longer than the limit is read to its end and comes back
// empty, with tooLong set. False at the end of the input.
bool ReadLine(std::string& line, bool& tooLong) {
    constexpr int kEnd = std::char_traits<char>::eof();
    line.clear();
    tooLong = false;
    int c = std::cin.get();
    if (c == kEnd) return false;
    for (; c != kEnd && c != '\n'; c = std::cin.get()) {
        if (line.size() < kLineLimit)
            line += static_cast<char>(c);
        else
            tooLong = true;
    }
    if (tooLong) line.clear();
    return true;
}

const char* OutcomeText(PELMORA::HOSTEL::GroupJoin outcome) {
    switch (outcome) {
        case PELMORA::HOSTEL::GroupJoin::Joined: return "joined";
        case PELMORA::HOSTEL::GroupJoin::UnusableId: return "unusable";
        case PELMORA::HOSTEL::GroupJoin::DatabaseFailed: return "failed";
        case PELMORA::HOSTEL::GroupJoin::Undecodable: return "undecodable";
    }
    return "?";
}

std::string Answer(const std::string& line) {
    std::istringstream words(line);
    std::string verb, room;
    words >> verb >> room;
    if (verb == "join" && !room.empty()) {
        std::string groupId;
        std::getline(words >> std::ws, groupId);
        PELMORA::HOSTEL::GuestRoom guest(room, kLogId, 1, false);
        if (!guest.found) return "failed";
        std::string mailbox;
        PELMORA::HOSTEL::GroupJoin outcome = PELMORA::HOSTEL::GroupJoin::UnusableId;
        const std::string given = guest.groupAdd(mailbox, groupId, &outcome);
        return std::string(OutcomeText(outcome)) + (given.empty() ? "" : " " + given);
    }
    if (verb == "leave" && !room.empty()) {
        PELMORA::HOSTEL::GuestRoom guest(room, kLogId, 1, false);
        if (!guest.found) return "failed";
        return guest.groupRemove("", "") ? "left" : "failed";
    }
    return "bad line";
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; i += 2) {
        const std::string option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        char* end = nullptr;
        const long ms = value ? std::strtol(value, &end, 10) : 0;
        if (option == "--registry" && value) {
            ::setenv("CORVEL_REGISTRY", value, 1);
        } else if (option == "--lease-ms" && value && *end == '\0' && ms >= 1 && ms <= 600000) {
            DBACCESS::GroupPoolLease::SetDefaultLease(std::chrono::milliseconds(ms));
        } else {
            std::cerr << "usage: grouprun_test_helper [--registry FILE] [--lease-ms N]" << std::endl;
            return 2;
        }
    }
    PLUTIL::Logs().OpenLog(false, static_cast<uint32_t>(kLogId), "GROUPRUN");
    std::cout << "ready" << std::endl;
    std::string line;
    bool tooLong = false;
    while (ReadLine(line, tooLong)) {
        if (tooLong) {
            std::cout << "bad line" << std::endl;
            continue;
        }
        if (line == "quit") break;
        std::cout << Answer(line) << std::endl;
    }
    return 0;
}
