// lodgefeed's main work: the usage text, then the operations the options name, in a fixed order.
#include <cstdlib>
#include <ctime>
#include <string>

#include "foundation/helpers.h"
#include "foundation/options.h"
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

}  // namespace

std::string& NameDatabaseFolder() {
    static std::string folder = "c:\\oem\\";
    return folder;
}

int Run(int argc, const char* const* argv) {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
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

    // Nothing can be done without the database: say so once.
    ResetRunState();
    if (!CheckDatabase()) return 1;
    // The commands tell the product's peers about every change; say once which are missing.
    if (!create && (checkOut || checkIn || randomize || wakeups)) ReportAbsentPeers();

    if (create) {
        CreateRooms(options);
    } else if (checkOut) {
        const std::string room = OptionText(options, "CHECKOUT", "");
        if (!room.empty())
            CheckOutRoom(room);
        else
            CheckOutAllRooms();
    } else {
        const std::string folder = OptionText(options, "DBPATH", "");
        if (!folder.empty()) NameDatabaseFolder() = folder;
        if (checkIn) {
            const std::string room = OptionText(options, "CHECKIN", "");
            if (!room.empty())
                CheckInRoom(room, "Room", std::string(), false, false, false, false, 0, std::string(), false, 0);
            else
                CheckInAllRooms();
        } else {
            if (randomize && !DatabaseLost()) RandomizeRooms();
            if (wakeups && !DatabaseLost()) CreateWakeupCalls(PLATFORM::Atoi(OptionText(options, "WAKEUPCALLS", "")));
            if (inventory) {
                if (!DatabaseLost()) PostInventoryCharges();
            } else if (alerts && !DatabaseLost()) {
                PostEmergencyCalls();
            }
        }
    }
    return DatabaseLost() ? 1 : 0;
}

}  // namespace LODGEFEED
