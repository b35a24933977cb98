#pragma once
// What a hospitality command hands back to its caller.
#include <cstdint>
#include <string>

#include "foundation/tagmessage.h"

namespace PELMORA {
namespace HOSTEL {

class CommandResponse {
public:
    bool success = false;
    int32_t resultCode = 0;
    std::string description;
    std::string resultText;
    PLUTIL::TagMessage reply;

    CommandResponse() = default;
    CommandResponse(const CommandResponse& other) = default;
    // The reply copies its type, stored length and tags; the target reply keeps no serialised
    // buffer.
    CommandResponse& operator=(const CommandResponse& other) = default;
    virtual ~CommandResponse() = default;
};

}  // namespace HOSTEL
}  // namespace PELMORA
