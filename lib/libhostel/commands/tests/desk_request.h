#pragma once
// The request the command tests start from: the room, the user "Desk", the source and the reply
// types a hospitality server names (2004 not found, 2005 failure, 2006 success).
#include <cstdint>
#include <string>

#include "foundation/tagmessage.h"
#include "libhostel/command.h"

namespace COMMANDTEST {

inline PLUTIL::TagMessage DeskRequest(int32_t type, const std::string& room,
                                      int32_t source = PELMORA::HOSTEL::SOURCE_TESTAPP) {
    using namespace PELMORA::HOSTEL;
    PLUTIL::TagMessage request(type);
    request.SetString(TAG_ROOM, room);
    request.SetString(TAG_USER, "Desk");
    request.SetInt(TAG_SOURCE, source);
    request.SetUInt(TAG_REPLY_NOT_FOUND, 2004);
    request.SetUInt(TAG_REPLY_FAILURE, 2005);
    request.SetUInt(TAG_REPLY_SUCCESS, 2006);
    return request;
}

}  // namespace COMMANDTEST
