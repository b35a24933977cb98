// The commands on hotels of every PBX type with each database command failing in turn: an
// operation of the PBX type table runs once with no fault, then once per database command it made,
// that command failing with a server error. Whenever the answer is success, the switch was told
// exactly what the fault-free run told it (the PBX link tasks stored) and every room is occupied or
// vacant as after that run; a failed step is never answered as success by a decline, a default or
// another path. No exception leaves a command.
//
// One test per PBX type. PBXSWEEP_ONLY=<operation>:<n> runs only that operation's fault-free run
// and the run whose n-th command fails, and prints that run's trace and database requests.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <Poco/MongoDB/Document.h>

#include "testsupport/doc_fields.h"
#include "testsupport/fault_sweep.h"
#include "testsupport/hotel_testbed.h"
#include "pbxtype_ops.h"

namespace {

using namespace PBXTYPETEST;
using TESTSUPPORT::FaultInjector;
using TESTSUPPORT::FaultKind;

// Fields of a PBX link task that differ from run to run: its id and its times.
bool Volatile(const std::string& name) {
    return name == "_id" || name == "created" || name == "scheduled" || name == "expire" || name == "start" ||
           name == "end";
}

// The guest DIDs of the hotel: a next free one in place of one whose take failed is the same.
std::string WithoutDids(const std::string& text) {
    static const std::regex did("5550[0-9]{3}");
    return std::regex_replace(text, did, "<DID>");
}

// What the switch and the desk see of a run: the PBX link tasks, in stored order, and every
// room's occupancy.
struct Outcome {
    std::vector<std::string> tasks;
    std::string occupancy;

    static Outcome Read(HotelTestbed& bed) {
        Outcome o;
        for (const auto& task : bed.stored("taskspbxlink")) {
            std::vector<std::string> names;
            task->elementNames(names);
            std::map<std::string, std::string> fields;
            for (const std::string& name : names)
                if (!Volatile(name)) fields[name] = TESTSUPPORT::ElementText(task->get(name));
            std::string text;
            for (const auto& [name, value] : fields) text += (text.empty() ? "" : ", ") + name + "=" + value;
            o.tasks.push_back(WithoutDids(text));
        }
        for (const auto& room : bed.stored("mailbox", R"({"type": 5})"))
            o.occupancy += HotelTestbed::fieldText(room, "_id") + ":" + HotelTestbed::fieldText(room, "room.occupied") + " ";
        return o;
    }

    bool operator==(const Outcome& other) const { return tasks == other.tasks && occupancy == other.occupancy; }

    std::string text() const {
        std::string out = "\n  rooms: " + occupancy;
        for (const std::string& task : tasks) out += "\n  task: " + task;
        if (tasks.empty()) out += "\n  no task";
        return out;
    }
};

// The database commands the fail point counted in the server's request log between the last two
// fail point settings ("find corvel.hostel"), in order.
std::vector<std::string> CountedCommands(const std::string& log) {
    const std::size_t last = log.rfind("configureFailPoint");
    const std::size_t first = last == std::string::npos || last == 0 ? std::string::npos : log.rfind("configureFailPoint", last - 1);
    std::vector<std::string> commands;
    if (first == std::string::npos) return commands;
    std::istringstream in(log.substr(first, last - first));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        const std::size_t at = line.find("] ");
        const std::size_t arrow = line.find(" -> ");
        if (at == std::string::npos || arrow == std::string::npos || arrow < at) continue;
        const std::string what = line.substr(at + 2, arrow - at - 2);
        const std::string name = what.substr(0, what.find(' '));
        for (const std::string& counted : FaultInjector::AllCommands())
            if (name == counted) commands.push_back(what);
    }
    return commands;
}

class PbxTypeSweep : public ::testing::TestWithParam<Pbx> {};

TEST_P(PbxTypeSweep, AFailedStepIsNeverAnsweredAsSuccess) {
    const Pbx& pbx = GetParam();
    std::optional<std::string> onlyOperation;
    int64_t onlyN = 0;
    if (const char* only = std::getenv("PBXSWEEP_ONLY")) {
        const std::string text(only);
        const std::size_t colon = text.rfind(':');
        ASSERT_NE(colon, std::string::npos) << "PBXSWEEP_ONLY=<operation>:<n>";
        onlyOperation = text.substr(0, colon);
        onlyN = std::stoll(text.substr(colon + 1));
    }
    HotelTestbed::Options options;
    // The server logs each request, so that a finding names the command that failed.
    options.logRequests = onlyOperation || std::getenv("PBXSWEEP_LOG");
    PbxHotel hotel(pbx, options);
    HotelTestbed& bed = hotel.bed();
    const std::string address = bed.mongo().address();
    FaultInjector faults(address);

    // False when an exception left the command.
    auto run = [&](const Operation& op, CommandResponse& response) {
        try {
            response = op.run(bed);
            return true;
        } catch (const std::exception& e) {
            response.resultText = std::string("exception: ") + e.what();
        } catch (...) {
            response.resultText = "exception";
        }
        return false;
    };

    int64_t positions = 0;
    int64_t violations = 0;
    for (const Operation& op : Operations()) {
        if (onlyOperation && *onlyOperation != op.name) continue;
        SCOPED_TRACE(std::string("type ") + std::to_string(pbx.type) + " " + pbx.label + ", " + op.name);
        hotel.restore();
        if (op.setup) op.setup(bed);
        const auto start = TESTSUPPORT::DatabaseSnapshot::Take(address);

        CommandResponse response;
        faults.startCounting();
        const bool held = run(op, response);
        const int64_t total = faults.stopCounting();
        ASSERT_TRUE(held) << response.resultText;
        ASSERT_TRUE(response.success) << "with no fault: " << response.resultText;
        ASSERT_GT(total, 0);
        const Outcome faultFree = Outcome::Read(bed);
        const std::vector<std::string> commands =
            options.logRequests ? CountedCommands(bed.mongo().output()) : std::vector<std::string>();

        for (int64_t n = 1; n <= total; ++n) {
            if (onlyOperation && n != onlyN) continue;
            start.restore(address);
            hotel.restorePhones();
            const std::string traced = onlyOperation ? bed.traceNow() : std::string();
            faults.arm(FaultKind::ServerError, n);
            const bool ok = run(op, response);
            faults.off();
            ++positions;
            if (onlyOperation) {
                const std::string trace = bed.traceNow();
                std::cerr << trace.substr(std::min(traced.size(), trace.size())) << "\nrequests:\n"
                          << bed.mongo().output() << "\nresult: " << response.success << " " << response.resultText
                          << "\n";
            }
            const std::string where = "command " + std::to_string(n) + " of " + std::to_string(total) +
                                      (n <= static_cast<int64_t>(commands.size()) ? " (" + commands[n - 1] + ")" : "");
            if (!ok) {
                ++violations;
                ADD_FAILURE() << "an exception left the command at " << where << ": " << response.resultText;
                continue;
            }
            if (!response.success) continue;
            const Outcome faulted = Outcome::Read(bed);
            if (faulted == faultFree) continue;
            ++violations;
            ADD_FAILURE() << "\"" << response.resultText << "\" with " << where << " failed; stored:" << faulted.text()
                          << "\nwith no fault:" << faultFree.text();
        }
    }
    std::cout << "type " << pbx.type << " " << pbx.label << ": " << positions << " positions, " << violations
              << " violations\n";
}

INSTANTIATE_TEST_SUITE_P(EveryLinkType, PbxTypeSweep, ::testing::ValuesIn(kPbxTypes),
                         [](const ::testing::TestParamInfo<Pbx>& info) {
                             return std::string(info.param.label) + std::to_string(info.param.type);
                         });

}  // namespace
