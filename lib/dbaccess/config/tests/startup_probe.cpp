// A small program on the start-up values: it logs from its first statement, uses the records
// with no database running, and exits cleanly.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dbaccess/configsection.h"
#include "dbaccess/guestdid.h"
#include "dbaccess/installpath.h"
#include "dbaccess/mongodbaccess.h"
#include "dbaccess/plhostel.h"
#include "foundation/plfunc.h"
#include "foundation/tracelog.h"

// A stand-alone program, run by the start-up test, that opens its trace log first. It then reads a
// hostel server record, a guest DID and the installed languages with no database reachable, and
// logs the results. It prints only the hostel read result and returns 0, so a crash or hang during
// start-up or shutdown shows as a failed run.
int main() {
    const int32_t module = 1067;
    PLUTIL::Logs().OpenLog(true, module);
    PLUTIL::LogsControl::SetDefaultModule(module);
    // Registered right after the log opens, so the logs are shut down on the normal return from
    // main.
    std::atexit(PLUTIL::ShutdownLogs);
    TraceLogF(PLUTIL::kDefaultModule, 6, "%s(%d) Started: database %s at %s", PL_FUNC, __LINE__,
              DBACCESS::DatabaseName().c_str(), DBACCESS::MongoDBAddress().c_str());

    DBACCESS::PLHostel hostel;
    std::string error;
    const int32_t read = hostel.ReadServer(1, error);
    DBACCESS::GuestDIDConfig config;
    const std::string did = DBACCESS::AssignGuestDID("101", "", "guestdid");
    const std::size_t languages = DBACCESS::ListLanguages("language").size();
    TraceLogF(PLUTIL::kDefaultModule, 1, "%s(%d) hostel %d action %d did '%s' languages %zu", PL_FUNC, __LINE__,
              static_cast<int>(read), static_cast<int>(config.GetAction()), did.c_str(), languages);
    std::printf("hostel %d\n", static_cast<int>(read));
    TraceLogF(PLUTIL::kDefaultModule, 1, "%s(%d) Stopping", PL_FUNC, __LINE__);
    return 0;
}
