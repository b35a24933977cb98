// The commands on hotels of every PBX type the link factory knows, with no fault: each answers
// and stores as it does on the base driver. Where a driver declines a hand-over (a vacant room's
// update on type 100, a move without GPIN management on 119, a check-in code the phone-code table
// lacks on 136, an update with neither name nor do-not-disturb on 137), the command logs its
// "Unable to send ... to PBX link." line and still succeeds: a decline is no database error.
// The tasks of a plain check-in and check-out are each driver's own.
//
// One test per PBX type; each runs the table of operations from the same hotel, restored in the
// database and in the phone state file before every operation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/fault_sweep.h"
#include "testsupport/hotel_testbed.h"
#include "pbxtype_ops.h"

namespace {

using namespace PBXTYPETEST;

// The texts of the "Unable to send ... to PBX link." lines of a trace, from "Unable" on.
std::set<std::string> UnableLines(const std::string& trace) {
    std::set<std::string> lines;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);) {
        const std::size_t at = line.find("Unable to ");
        if (at == std::string::npos || line.find("to PBX link.", at) == std::string::npos) continue;
        std::string text = line.substr(at);
        while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.pop_back();
        lines.insert(text);
    }
    return lines;
}

std::string Joined(const std::set<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "\n  " + line;
    return text.empty() ? " none" : text;
}

class PbxType : public ::testing::TestWithParam<Pbx> {
protected:
    void SetUp() override { hotel_ = std::make_unique<PbxHotel>(GetParam()); }

    std::unique_ptr<PbxHotel> hotel_;
};

TEST_P(PbxType, CommandsAnswerAndStoreAsOnTheBaseDriverAndADeclineIsLogged) {
    const Pbx& pbx = GetParam();
    HotelTestbed& bed = hotel_->bed();
    std::size_t traced = bed.traceNow().size();
    for (const Operation& op : Operations()) {
        SCOPED_TRACE(std::string("type ") + std::to_string(pbx.type) + " " + pbx.label + ", " + op.name);
        hotel_->restore();
        if (op.setup) op.setup(bed);

        const CommandResponse response = op.run(bed);
        EXPECT_TRUE(response.success) << response.resultText;
        EXPECT_EQ(response.resultText, op.resultText);
        EXPECT_EQ(op.stored(bed), "");

        // The decline lines are those of the hand-overs the drivers decline, at level 3.
        const std::string trace = bed.traceNow();
        const std::string run = trace.substr(std::min(traced, trace.size()));
        traced = trace.size();
        // PBXTYPE_TRACE=<operation> prints the trace of that operation, to look into a failure.
        if (const char* only = std::getenv("PBXTYPE_TRACE"); only && op.name == std::string(only))
            std::cerr << run << "\nresult: " << response.success << " " << response.resultText << "\n";
        std::set<std::string> declined;
        bool anyTaken = false;
        for (const HandOver& h : op.handOvers) {
            if (h.sentOn && !h.sentOn(pbx)) continue;
            if (pbx.type != 0 && Declines(pbx, h)) {
                if (!h.unable.empty()) declined.insert(h.unable);
                continue;
            }
            anyTaken = true;
            if (h.posts && pbx.type != 0) {
                EXPECT_TRUE(Has(bed, "taskspbxlink", R"({"mailbox": ")" + h.room + R"("})"))
                    << "no PBX link task for " << h.room;
            }
        }
        EXPECT_EQ(UnableLines(run), declined)
            << "logged:" << Joined(UnableLines(run)) << "\nexpected:" << Joined(declined);
        for (const std::string& line : declined) {
            const std::size_t at = run.find(line);
            if (at == std::string::npos) continue;
            const std::size_t begin = run.rfind('\n', at) == std::string::npos ? 0 : run.rfind('\n', at) + 1;
            EXPECT_NE(run.substr(begin, at - begin).find(" 00000003 "), std::string::npos)
                << "not at level 3: " << run.substr(begin, run.find('\n', at) - begin);
        }
        EXPECT_EQ(run.find("Database error"), std::string::npos);
        if (op.tasks) {
            EXPECT_EQ(Actions(bed), op.tasks(pbx.type)) << "actions of the PBX link tasks";
        }
        // No link, or every hand-over declined: no task at all.
        if (pbx.type == 0 || (!op.handOvers.empty() && !anyTaken)) {
            EXPECT_TRUE(bed.stored("taskspbxlink").empty()) << bed.stored("taskspbxlink").size() << " tasks";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryLinkType, PbxType, ::testing::ValuesIn(kPbxTypes),
                         [](const ::testing::TestParamInfo<Pbx>& info) {
                             return std::string(info.param.label) + std::to_string(info.param.type);
                         });

}  // namespace
