#pragma once
// Pieces the check-in and check-out sources share.
#include <cstdint>
#include <string>

#include "dbaccess/guestdb.h"
#include "dbaccess/plhostel.h"
#include "foundation/tagmessage.h"
#include "foundation/tracelog.h"
#include "hostellog.h"
#include "libhostel/roomhelpers.h"

namespace PELMORA {
namespace HOSTEL {
namespace checkin {

using hostellog::Printable;
using hostellog::WriteError;
using HOSTEL::IsDigitsOnly;

// PBX types whose links take the guests of a guest-level room one by one.
constexpr int32_t kPbxGuestLevel = 133;
constexpr int32_t kPbxGuestPin = 119;  // ... when the profile enables guest PINs

// The language id of the configuration whose PMS value is the text (0 when none).
inline int32_t LanguageOfPmsValue(const DBACCESS::PLHostel& configuration, const std::string& pmsValue) {
    return configuration.languages.FindByPmsValue(pmsValue).languageid.value;
}

// A request text tag, empty when absent.
inline std::string Text(const PLUTIL::TagMessage& request, int32_t tag) {
    return request.GetTag(tag).AsString(std::string());
}

// A guest record the database failed to give (lastRead Failed, no connection included) must not
// be written over: logged, false for the caller's failure.
inline bool GuestUnreadable(int32_t moduleId, const DBACCESS::GuestDB& guest, const char* function, int line) {
    TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Guest data could not be read: %s", function, line,
              guest.lastError.empty() ? "no connection" : WriteError(guest.lastError).c_str());
    return false;
}

using DBACCESS::IsDatabaseFailure;

// A request flag tag, false when absent.
inline bool Flag(const PLUTIL::TagMessage& request, int32_t tag) { return request.GetTag(tag).AsBool(false); }

}  // namespace checkin
}  // namespace HOSTEL
}  // namespace PELMORA
