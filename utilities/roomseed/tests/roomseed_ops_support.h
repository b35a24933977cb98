#pragma once
// What the operation tests share: a host that records what an operation shows and answers its
// questions from a script, and the hotel test bed with a name database and helpers.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "operation_host.h"
#include "testsupport/hotel_testbed.h"

namespace ROOMSEEDTEST {

class ScriptedHost : public ROOMSEED::OperationHost {
public:
    // What the host saw, in order.
    bool service = true;
    std::vector<std::string> captions;    // of every progress window made
    std::vector<std::string> questions;   // text and caption joined by " | "
    std::deque<bool> answers;             // taken in order; No once they run out
    std::vector<std::string> statuses;
    std::vector<std::string> reports;
    std::vector<int32_t> ranges;
    int32_t steps = 0;
    int32_t shown = 0;
    int32_t closed = 0;
    int32_t cancelAtStep = -1;               // Cancel pressed during that step (1 = first)
    std::function<void(int32_t)> onStep;     // runs inside every step's pump

    std::unique_ptr<ROOMSEED::Progress> MakeProgress(const std::string& caption) override;
    bool AskYesNo(const std::string& text, const std::string& caption) override;
    bool ServiceRunning() override { return service; }
    void Report(const std::string& line) override { reports.push_back(line); }

    // Status lines that start with the text.
    std::vector<std::string> StatusesStartingWith(const std::string& head) const;
};

// The test bed with rooms as the operations see them.
class Hotel {
public:
    Hotel();
    explicit Hotel(const TESTSUPPORT::HotelTestbed::Options& options);
    TESTSUPPORT::HotelTestbed bed;

    // One first and one last name make every draw the same.
    void WriteNames(const std::vector<std::string>& first, const std::vector<std::string>& last);
    std::string Field(const std::string& mailbox, const std::string& path);
    void SetOccupied(const std::string& room, bool occupied);
    // Maid codes of hospitality server 1: {dialcode, displaytext, enabled}.
    struct Maid {
        int32_t code;
        const char* text;
        bool enabled;
    };
    void SetMaidCodes(const std::vector<Maid>& codes);
    // The message server names a created event for the next count requests.
    void ScriptTemplateEvents(int count);

    static const std::vector<std::string> kRooms;  // 1201 1202 1203 2201
};

}  // namespace ROOMSEEDTEST
