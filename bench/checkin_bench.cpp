// "Check in All" over vacant rooms on the hotel test bed (one profile with its PBX link driver,
// message-server and hospitality-server peers answering at once). Each round checks in a batch of
// rooms and, interleaved with them, times database pings on a connection of its own; it prints
// check-ins per second, the database round trips one check-in makes (counted from the server's
// request log) and the ratio of the wall time per check-in to (round trips x one ping).
// Run pinned to one CPU for stable figures: taskset -c 0 build/bench/checkin_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dbaccess/mongodbaccess.h"
#include "foundation/tagtextmessage.h"
#include "libhostel/checkin.h"
#include "testsupport/hotel_testbed.h"
#include "spread.h"

namespace {

using namespace PELMORA::HOSTEL;
using Clock = std::chrono::steady_clock;

constexpr int kRooms = 1000;
constexpr int kRounds = 3;
constexpr int kPingsPerCheckIn = 4;

std::string RoomNumber(int i) { return std::to_string(30000 + i); }

std::string VacantRoom(const std::string& n) {
    return R"({ "_id": ")" + n + R"(", "number": ")" + n + R"(", "type": 5, "tenantid": "hotel",
        "password": "4786", "cosname": "guest", "language": 0, "lang_selected": false, "directory": false,
        "sponsor": "", "name": { "first_display": "", "last_display": "", "title": "" },
        "extension": [ { "definition": ")" + n + R"(", "description": "", "extra_data": "", "pos": 0, "rank": 0 } ],
        "room": { "occupied": false, "status": 0, "textcount": 0, "vip": false, "roomid": ")" + n + R"(",
                  "arrivaldate": "", "departuredate": "", "checkedindate": "", "checkedoutdate": "",
                  "groupid": [], "roominfo": {}, "guestinfo": {} } })";
}

// The request "Check in All" sends for a room.
PLUTIL::TagTextMessage CheckInAll(const std::string& room) {
    PLUTIL::TagTextMessage request(0);
    request.SetString(TAG_ROOM, room);
    request.SetString(TAG_USER, "RoomSeed");
    request.SetString(TAG_FIRST_NAME, "Ann");
    request.SetString(TAG_LAST_NAME, "Smith");
    request.SetInt(TAG_VIP, 0);
    request.SetInt(TAG_SOURCE, 10);
    return request;
}

std::size_t RequestLines(const std::string& log) {
    std::size_t n = 0;
    for (std::size_t at = log.find(" -> "); at != std::string::npos; at = log.find(" -> ", at + 4)) ++n;
    return n;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_CheckInAllVsRoundTrips(benchmark::State& state) {
    TESTSUPPORT::HotelTestbed::Options options;
    options.logRequests = true;
    options.activitySender = false;
    TESTSUPPORT::HotelTestbed bed(options);
    for (int i = 0; i < kRooms; ++i) bed.insert("mailbox", VacantRoom(RoomNumber(i)));
    DBACCESS::MongoConnection ping(bed.mongo().address());
    Poco::MongoDB::Document pingCommand;
    pingCommand.add("ping", 1);

    // Round trips of one check-in, from the server's request log.
    const std::size_t before = RequestLines(bed.mongo().output());
    {
        PLUTIL::TagTextMessage request = CheckInAll(RoomNumber(0));
        CommandCheckIn command;
        if (!command.run(request, 1077, 0).success) state.SkipWithError("check-in failed");
    }
    const std::size_t roundTrips = RequestLines(bed.mongo().output()) - before;

    const int perRound = (kRooms - 1) / kRounds;
    std::vector<double> ratios, rates;
    int next = 1;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            Clock::duration checkIns{}, pings{};
            int done = 0;
            for (int k = 0; k < perRound && next < kRooms; ++k, ++next) {
                PLUTIL::TagTextMessage request = CheckInAll(RoomNumber(next));
                const auto t0 = Clock::now();
                CommandCheckIn command;
                const bool ok = command.run(request, 1077, 0).success;
                const auto t1 = Clock::now();
                for (int p = 0; p < kPingsPerCheckIn; ++p) ping.Command("admin", pingCommand);
                const auto t2 = Clock::now();
                if (!ok) state.SkipWithError("check-in failed");
                checkIns += t1 - t0;
                pings += t2 - t1;
                ++done;
            }
            if (done == 0) break;
            const double perCheckIn = Seconds(checkIns) / done;
            const double perPing = Seconds(pings) / (static_cast<double>(done) * kPingsPerCheckIn);
            rates.push_back(1.0 / perCheckIn);
            ratios.push_back(perCheckIn / (static_cast<double>(roundTrips) * perPing));
        }
    }
    if (!ratios.empty()) {
        const BENCHSPREAD::Spread ratio = BENCHSPREAD::SpreadOf(ratios);
        const BENCHSPREAD::Spread rate = BENCHSPREAD::SpreadOf(rates);
        state.counters["checkins_per_s"] = rate.median;
        state.counters["round_trips"] = static_cast<double>(roundTrips);
        state.counters["ratio_to_floor"] = ratio.median;
        std::printf("check-in wall time / (%zu round trips x ping): min %.2f median %.2f max %.2f; "
                    "check-ins per second: median %.0f\n",
                    roundTrips, ratio.min, ratio.median, ratio.max, rate.median);
    }
}
BENCHMARK(BM_CheckInAllVsRoundTrips)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
