// lodgefeed: fills the product's hospitality database with test data from the command line.
#include <cstdlib>

#include "foundation/tracelog.h"
#include "libeas/easnotification.h"
#include "lodgefeed.h"
#include "platform/process.h"

int main(int argc, char** argv) {
    PLATFORM::IgnoreSigpipe();
    PLUTIL::Logs().OpenLog(true, LODGEFEED::kWakeupModule);
    if (PLUTIL::LogsControl::DefaultModule() == 0) {
        PLUTIL::LogsControl::SetDefaultModule(LODGEFEED::kWakeupModule);
        std::atexit(PLUTIL::ShutdownLogs);
    }
    PELMORA::LIBEAS::EASNotificationData::SetActivityModule(LODGEFEED::kActivityModule);
    return LODGEFEED::Run(argc, argv);
}
