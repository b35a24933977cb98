#pragma once
// The JSON text of a request's activity event: compact, keys in ascending order.
#include <cstdint>
#include <string>

#include "foundation/tagmessage.h"

namespace PELMORA {
namespace HOSTEL {

// Activity event kinds of the requests.
enum RequestEventKind : int32_t {
    EVENT_WAKEUP_SET = 6,
    EVENT_WAKEUP_CANCEL = 7,
    EVENT_CHECK_IN = 9,
    EVENT_CHECK_OUT = 10,
    EVENT_MOVE = 11,
    EVENT_UPDATE = 12,
};

class EventAPI {
public:
    // The event document of the request for the kind; the request is only read. Costs one
    // "mailbox" query for "room" (kinds 4 to 10 and 12) and, with a language, one "hostel" read.
    static std::string TagMessageToJSON(int32_t kind, const PLUTIL::TagMessage& request);
};

}  // namespace HOSTEL
}  // namespace PELMORA
