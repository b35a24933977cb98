// lodgefeed's main work: the usage text, then the operations the options name, in a fixed order.
#include <cstdlib>
#include <ctime>
#include <exception>
#include <string>

#include "dbaccess/mongodbbase.h"
#include "foundation/helpers.h"
#include "foundation/options.h"
#include "foundation/tracelog.h"
#include "lodgefeed.h"
#include "platform/crt.h"
#include "platform/settings.h"
#include "runstate.h"

namespace LODGEFEED {

namespace {

void PrintUsage() {
    for (const char* line : {"\r\nOptions", "-create       Create a random set of rooms with options.",
                             "              -floors  Number of floors in hotel.",
                             "              -min     Lowest room number in range. Defaults to 100.",
                             "              -max     Maximum room number in range. Defaults to 150.",
                             "              -prefix  Prefix to add to room numbers. Defaults to 7.",
                             "-checkout     Check out all or a single room.", "-checkin      Check in all or a single room.",
                             "-randomize    Randomly check rooms in or out.",
                             "-wakeupcalls  Randomly create wakeup calls for all checked in rooms.",
                             "-inventory    Randomly posts inventory charges to random checked in rooms.",
                             "-eas          Randomly post a 911 call."})
        PrintLine(line);
    PrintLine("-dbpath       Database path to use rather than default of " + NameDatabaseFolder());
}

bool Has(const OptionMap& options, const char* key) { return FindOption(options, key) != nullptr; }

// The longest wake-up window: a year of minutes.
constexpr int32_t kMaxWakeupWindow = 365 * 24 * 60;

// The operations the options name, in their order. False when the options are refused.
bool Dispatch(const OptionMap& options, int32_t wakeupWindow) {
    if (Has(options, "CREATE")) return CreateRooms(options);
    if (Has(options, "CHECKOUT")) {
        const std::string room = OptionText(options, "CHECKOUT", "");
        if (!room.empty())
            CheckOutRoom(room);
        else
            CheckOutAllRooms();
        return true;
    }
    const std::string folder = OptionText(options, "DBPATH", "");
    if (!folder.empty()) NameDatabaseFolder() = folder;
    if (Has(options, "CHECKIN")) {
        const std::string room = OptionText(options, "CHECKIN", "");
        if (!room.empty())
            CheckInRoom(room, "Room", std::string(), false, false, false, false, 0, std::string(), false, 0);
        else
            CheckInAllRooms();
        return true;
    }
    if (Has(options, "RANDOMIZE") && !DatabaseLost()) RandomizeRooms();
    if (Has(options, "WAKEUPCALLS") && !DatabaseLost()) CreateWakeupCalls(wakeupWindow);
    if (Has(options, "INVENTORY")) {
        if (!DatabaseLost()) PostInventoryCharges();
    } else if (Has(options, "EAS") && !DatabaseLost()) {
        PostEmergencyCalls();
    }
    return true;
}

}  // namespace

std::string& NameDatabaseFolder() {
    static std::string folder = "c:\\oem\\";
    return folder;
}

int Run(int argc, const char* const* argv) {
    // The stand-in setting "LodgefeedSeed" repeats a run draw for draw (tests); else the time.
    const std::string seed = PLATFORM::StandInSetting("LodgefeedSeed", "");
    std::srand(seed.empty() ? static_cast<unsigned>(std::time(nullptr)) : PLATFORM::Atoul(seed));
    OptionMap options;
    ParseOptions(argc, argv, &options);
    PrintUsage();

    const bool create = Has(options, "CREATE");
    const bool checkOut = Has(options, "CHECKOUT");
    const bool checkIn = Has(options, "CHECKIN");
    const bool randomize = Has(options, "RANDOMIZE");
    const bool wakeups = Has(options, "WAKEUPCALLS");
    const bool inventory = Has(options, "INVENTORY");
    const bool alerts = Has(options, "EAS");
    if (!(create || checkOut || checkIn || randomize || wakeups || inventory || alerts)) return 0;

    // Every setting comes from the registry file: a run on one that cannot be used would quietly
    // work on the defaults, so it ends here.
    const PLATFORM::RegistryStatus registry = PLATFORM::RegistryFileStatus();
    if (!registry.read) {
        PrintLine(PLUTIL::EscapeControls(registry.problem));
        return 1;
    }

    // Wake-up calls further ahead than a year, or a negative window, are refused before anything runs.
    int32_t window = 0;
    if (wakeups && !(create || checkOut || checkIn)) {
        const std::string text = OptionText(options, "WAKEUPCALLS", "");
        window = PLATFORM::Atoi(text);
        if (window < -1 || window > kMaxWakeupWindow) {
            PrintLine("The wake-up window must be -1 to " + std::to_string(kMaxWakeupWindow) +
                      " minutes (a year; -1 and 0 put the calls 1 to 3 days ahead): " + Shown(text) +
                      "; nothing is done.");
            return 2;
        }
    }

    // Nothing can be done without the database: say so once.
    ResetRunState();
    if (!CheckDatabase()) return 1;
    // The commands tell the product's peers about every change; say once which are missing.
    if (!create && (checkOut || checkIn || randomize || wakeups)) ReportAbsentPeers();

    try {
        // Refused options: nothing was made, and a script must not go on as if it had been.
        if (!Dispatch(options, window)) return 2;
    } catch (const std::exception& e) {
        // Nothing the operations call should throw; if it does, the run stops here, saying so.
        const std::string error = DBACCESS::ExceptionText(e);
        LogDBError(PL_FUNC, __LINE__, error);
        if (CheckDatabase()) RoomFailed("Stopped by an error: " + Shown(error));
    }
    return DatabaseLost() || RunFailed() ? 1 : 0;
}

}  // namespace LODGEFEED
