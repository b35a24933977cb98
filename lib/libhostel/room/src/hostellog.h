#pragma once
// Small pieces shared by the library's sources for their trace lines.
#include <cstdint>
#include <string>

#include "dbaccess/plhostel.h"
#include "foundation/helpers.h"
#include "foundation/mask.h"
#include "foundation/tracelog.h"

namespace PELMORA {
namespace HOSTEL {
namespace hostellog {

// Outside text (rooms, values of a request) for a trace line: control bytes as \xNN, so a text
// cannot start a line of its own.
inline std::string Printable(const std::string& text) { return PLUTIL::EscapeControls(text); }

// A write's error text for a trace line: the server may quote the document, secrets included.
inline std::string WriteError(const std::string& error) { return Printable(PLUTIL::MaskSecrets(error)); }

// The hospitality configuration of a server. A failed read is traced under the log id as "Could
// not read hospitality configuration for server ..." (the server as unsigned, or signed with
// signedServer) and leaves the defaults; false then.
inline bool ReadHostel(DBACCESS::PLHostel& hostel, int32_t server, int32_t logId, const char* function, int line,
                       bool signedServer = false) {
    std::string error;
    if (hostel.ReadServer(server, error) == 0) return true;
    if (signedServer)
        TraceLogF(logId, PLUTIL::kTraceError,
                  "%s(%d) Could not read hospitality configuration for server %d; assuming default values.", function,
                  line, server);
    else
        TraceLogF(logId, PLUTIL::kTraceError,
                  "%s(%d) Could not read hospitality configuration for server %u; assuming default values.", function,
                  line, static_cast<uint32_t>(server));
    return false;
}

}  // namespace hostellog
}  // namespace HOSTEL
}  // namespace PELMORA
