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

// Outside text that may be of any length: the first limit bytes escaped, "..." when cut.
inline std::string PrintableShort(const std::string& text, std::size_t limit = 32) {
    if (text.size() <= limit) return Printable(text);
    return Printable(text.substr(0, limit)) + "... (" + std::to_string(text.size()) + " characters)";
}

// A write's error text for a trace line: the server may quote the document, secrets included.
inline std::string WriteError(const std::string& error) { return Printable(PLUTIL::MaskSecrets(error)); }

// The hospitality configuration of a server. A failed read is traced under the log id as "Could
// not read hospitality configuration for server ..." (the server as unsigned, or signed with
// signedServer) and leaves the defaults; false then. hostel.lastRead tells a failed read from a
// missing configuration.
inline bool ReadHostel(DBACCESS::PLHostel& hostel, int32_t server, int32_t logId, const char* function, int line,
                       bool signedServer = false) {
    std::string error;
    const int result = hostel.ReadServer(server, error);
    if (result == 0) return true;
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
