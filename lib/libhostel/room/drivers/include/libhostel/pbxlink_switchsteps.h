#pragma once
// Steps that several switch drivers take in the same way: check-ins and check-outs that open with
// a priority task, the codes of the hospitality configuration, class-of-service values checked
// against the phone codes, and room moves sent as one move task.
#include <cstdint>
#include <string>

#include "libhostel/pbxlinkbase.h"

namespace PELMORA {
namespace HOSTEL {

class PBXLinkSwitchSteps : public PBXLinkBase {
public:
    using PBXLinkBase::PBXLinkBase;

protected:
    // Which code of the hospitality configuration.
    enum class StayCode { CheckIn, CheckOut };

    // What a move found and posted.
    struct MovePosted {
        bool found = false;  // both rooms found
        int result = DBACCESS::DB_NO_KEY;  // nothing posted
        std::string source;
        std::string destination;
    };

    // Posts the first task of a check-in or check-out at priority 50; the request then carries 20
    // for the tasks that follow. The post's result.
    int postFirst(DBACCESS::PBXLinkRequest& task, const std::string& profileId, const std::string& room,
                  int32_t action, const char* function, int line, const char* what = "change") const;

    // The check-in or check-out code of the server's configuration when it counts (trimmed, not
    // empty, no call accounting); empty otherwise. A failed read logs and leaves the defaults.
    std::string stayCode(int32_t server, StayCode which, const char* function, int line) const;
    // That code, when it counts, through the restriction slot.
    void stayCodeRestrict(const std::string& room, const std::string& profileId, int32_t server, StayCode which,
                          const char* function, int line);

    // A class-of-service value when it is one of the server's phone codes; otherwise the invalid
    // value is logged and the result is empty. An empty value stays empty without a read.
    std::string cosChecked(const std::string& value, int32_t server, const char* function, int line) const;

    // Records a class of service in the phone state file when its post succeeded.
    static void cosRecordPosted(int result, const std::string& room, const std::string& value);

    // Check-out as a name-keeping switch takes it: check-out at 50, then name and do-not-disturb at
    // 20 (dndOff sets "dnd" false, which the task then does not carry), then the check-out code
    // through the restriction slot. False when the room is not found.
    bool checkOutOrdered(const PLUTIL::TagMessage& request, bool dndOff, const char* function, int line);

    // Both rooms of a move (4046 source, 4092 destination) and one move task (12) from the source
    // with "tomailbox" the destination and, when not empty, "did" the guest id. serverNotice: a
    // source room of server 0 gives the notice; prefix opens the missing-room lines.
    MovePosted movePost(const PLUTIL::TagMessage& request, const std::string& guestId, bool serverNotice,
                        const char* prefix, const char* function, int line) const;
};

}  // namespace HOSTEL
}  // namespace PELMORA
