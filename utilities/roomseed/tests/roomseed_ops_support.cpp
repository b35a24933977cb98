// The recording host and the hotel of the operation tests.
#include "roomseed_ops_support.h"

#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Data/Session.h>

#include <cstdio>
#include <utility>

#include "dbaccess/mongodbaccess.h"
#include "libhostel/msgserver.h"

namespace ROOMSEEDTEST {

namespace {

// Forwards every progress event into the shared ScriptedHost counters and lists, so the host must
// outlive each window it makes.
class RecordingProgress : public ROOMSEED::Progress {
public:
    explicit RecordingProgress(ScriptedHost& host) : host_(host) {}
    // Closes only a window that was shown and not yet closed, so host.closed grows at most once
    // per shown window.
    ~RecordingProgress() override {
        if (shown_ && !closed_) Close();
    }
    void Show() override {
        shown_ = true;
        ++host_.shown;
    }
    void SetRange(int32_t upper) override { host_.ranges.push_back(upper); }
    // Returns the position before the step, while host.steps counts over every window of the host,
    // so cancelAtStep is a global step number.
    int32_t StepIt() override {
        const int32_t before = position_++;
        ++host_.steps;
        // With cancelAtStep 3, the third step overall sets the flag; the default -1 never matches
        // a count that starts at 1.
        if (host_.steps == host_.cancelAtStep) cancel_ = true;
        if (host_.onStep) host_.onStep(host_.steps);
        return before;
    }
    void PumpMessages() override {}
    // Clearing the flag makes a cancel one-shot: the first TakeCancelled after that step returns
    // true and later calls return false.
    bool TakeCancelled() override {
        const bool was = cancel_;
        cancel_ = false;
        return was;
    }
    void SetStatus(const std::string& text) override { host_.statuses.push_back(text); }
    // A second Close, including the destructor's, leaves host.closed unchanged.
    void Close() override {
        if (closed_) return;
        closed_ = true;
        ++host_.closed;
    }

private:
    ScriptedHost& host_;
    int32_t position_ = 0;
    bool shown_ = false;
    bool closed_ = false;
    bool cancel_ = false;
};

}  // namespace

// Every window shares this host's lists, so lines from successive windows interleave in call
// order.
std::unique_ptr<ROOMSEED::Progress> ScriptedHost::MakeProgress(const std::string& caption) {
    captions.push_back(caption);
    return std::make_unique<RecordingProgress>(*this);
}

// The question is recorded even when the script has run out and the answer is No.
bool ScriptedHost::AskYesNo(const std::string& text, const std::string& caption) {
    questions.push_back(text + " | " + caption);
    if (answers.empty()) return false;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
}

// A line shorter than head never matches, while an empty head matches every line.
std::vector<std::string> ScriptedHost::StatusesStartingWith(const std::string& head) const {
    std::vector<std::string> out;
    for (const std::string& s : statuses)
        if (s.compare(0, head.size(), head) == 0) out.push_back(s);
    return out;
}

const std::vector<std::string> Hotel::kRooms = {"1201", "1202", "1203", "2201"};

Hotel::Hotel() : Hotel(TESTSUPPORT::HotelTestbed::Options()) {}

Hotel::Hotel(const TESTSUPPORT::HotelTestbed::Options& options) : bed(options) { WriteNames({"Ann"}, {"Lee"}); }

// Deleting the file first lets CREATE TABLE succeed on a fresh database each time, and each table
// numbers its rowids from 1.
void Hotel::WriteNames(const std::vector<std::string>& first, const std::vector<std::string>& last) {
    using namespace Poco::Data::Keywords;
    // Registers the SQLite connector before the session opens by its KEY.
    Poco::Data::SQLite::Connector::registerConnector();
    const std::string path = bed.dataFile("DATABASE/guestgen.sdb");
    std::remove(path.c_str());
    Poco::Data::Session s(Poco::Data::SQLite::Connector::KEY, path);
    for (const auto& table : {std::make_pair("first_names", &first), std::make_pair("last_names", &last)}) {
        s << std::string("CREATE TABLE ") + table.first + " (name TEXT)", now;
        int rowid = 1;
        for (const std::string& name : *table.second)
            s << std::string("INSERT INTO ") + table.first + " (rowid, name) VALUES (" + std::to_string(rowid++) +
                     ", '" + name + "')",
                now;
    }
}

std::string Hotel::Field(const std::string& mailbox, const std::string& path) {
    const auto docs = bed.stored("mailbox", R"({"_id": ")" + mailbox + R"("})");
    return docs.empty() ? "<none>" : TESTSUPPORT::HotelTestbed::fieldText(docs[0], path);
}

// A room with no mailbox is left alone, so no document is written for it.
void Hotel::SetOccupied(const std::string& room, bool occupied) {
    const auto docs = bed.stored("mailbox", R"({"_id": ")" + room + R"("})");
    if (docs.empty()) return;
    DBACCESS::MongoConnection raw(bed.mongo().address());
    raw.Update("corvel", "mailbox", *TESTSUPPORT::HotelTestbed::document(R"({"_id": ")" + room + R"("})"),
               *TESTSUPPORT::HotelTestbed::document(std::string(R"({"$set": {"room.occupied": )") +
                                                    (occupied ? "true" : "false") + "}}"),
               false, false);
}

// A comma goes before every entry but the first, detected by the array text being longer than "[".
void Hotel::SetMaidCodes(const std::vector<Maid>& codes) {
    std::string maid = "[";
    for (const Maid& m : codes) {
        if (maid.size() > 1) maid += ", ";
        maid += R"({"dialcode": )" + std::to_string(m.code) + R"(, "displaytext": ")" + m.text +
                R"(", "enabled": )" + (m.enabled ? "true" : "false") + R"(, "pmsvalue": "M", "pbxvalue": "1"})";
    }
    maid += "]";
    // Removing before inserting replaces hospitality server 1 entirely, so its check-in, check-out
    // and language settings are reset too.
    bed.removeAll("hostel", R"({"_id": "1"})");
    bed.insert("hostel", R"({"_id": "1", "checkincode": "2", "checkoutcode": "3",
        "language": [ { "languageid": 101, "pmsvalue": "EN", "pbxvalue": "1", "displaytext": "English" } ],
        "maid": )" + maid + "}");
}

void Hotel::ScriptTemplateEvents(int count) {
    for (int i = 0; i < count; ++i) {
        TESTSUPPORT::MsgServerReply reply;
        // Each scripted reply is queued in order, so the requests are answered EVT0, EVT1 and so
        // on, each text ending in a NUL byte.
        reply.texts = {{MSGSERVER::kText2Offset, std::string("EVT") + std::to_string(i) + std::string(1, '\0')}};
        bed.msgServer().script(reply);
    }
}

}  // namespace ROOMSEEDTEST
