/*
 * A fixed table maps PMS type ids to a display name and a protocol number, and PMSList copies that
 * table into its entries map each time one is constructed. ProtocolOf looks up a type id and
 * answers 0 for any id the table lacks. The ids run from 101 to 190 with 162 and 164 absent, and
 * many ids share one protocol number.
 */
#include "dbaccess/pmslist.h"

namespace DBACCESS {

namespace {

// One table row: the type id that keys the map, its display name, and the protocol number that
// ProtocolOf returns for it.
struct Row {
    int32_t id;
    const char* name;
    int32_t protocol;
};

// Ids must stay unique: emplace keeps the first row for a repeated id and silently drops any later
// one, while the order of the rows does not affect lookups.
const Row kRows[] = {
    {101, "Agilysys", 18},
    {102, "Agilysys LMS", 18},
    {103, "Agilysys Visual One 221", 7},
    {104, "Aloha/Radiant (Comtrol)", 7},
    {105, "AutoClerk", 1},
    {106, "BookingCenter (Comtrol)", 7},
    {107, "Brilliant", 7},
    {108, "CAPA", 2},
    {109, "Cendant Brilliant", 7},
    {110, "Cenium (Comtrol)", 7},
    {111, "Centigram", 7},
    {112, "Choice", 3},
    {113, "Citadel (Comtrol)", 7},
    {114, "CMS", 4},
    {115, "Comfort Suites", 18},
    {116, "Comtrol VM 221", 7},
    {117, "Datamate (Comtrol)", 7},
    {118, "Pelmora", 5},
    {119, "Pelmora KALT", 6},
    {120, "Enablez ResortSuite (Comtrol)", 7},
    {121, "Encore", 7},
    {122, "Entirety/Redsky IT (Comtrol)", 7},
    {123, "Fairfield (Comtrol)", 7},
    {124, "First Resort (Comtrol)", 7},
    {125, "Foxwoods", 8},
    {126, "Galaxy Starwood", 9},
    {127, "Hampton Inn", 7},
    {128, "Hilton OnQ", 21},
    {129, "Hilton System 21", 18},
    {130, "HIS", 10},
    {131, "Hitachi VMS", 11},
    {132, "Hitachi PMS", 12},
    {133, "HSS FrontClerk", 7},
    {134, "HSS Promus", 18},
    {135, "ICSS (Comtrol)", 7},
    {136, "INNfinity (Comtrol)", 7},
    {137, "InnPoints MyHMS (Comtrol)", 7},
    {138, "InnSoft CheckINN", 13},
    {139, "IQWare (Comtrol)", 7},
    {140, "Jonas", 14},
    {141, "Jonas (CR only)", 15},
    {142, "Lexington", 18},
    {143, "Lodgistix", 16},
    {144, "MAiS Fidelity (Comtrol)", 7},
    {145, "Oracle Opera (serial)", 7},
    {146, "Oracle Opera FIAS (TCP)", 17},
    {147, "Mitel", 18},
    {148, "MSI", 19},
    {149, "Northwind Maestro (Comtrol)", 7},
    {150, "NOVA", 20},
    {151, "RCC/Springer Miller (Comtrol)", 7},
    {152, "RCI (Comtrol)", 7},
    {153, "Richie", 22},
    {154, "RSI (Comtrol)", 7},
    {155, "BroadSoft Jazz Basic", 5},
    {156, "SoftBrands (Comtrol)", 7},
    {157, "SPI (Comtrol)", 7},
    {158, "Suburban Lodge (Comtrol)", 7},
    {159, "TCA", 24},
    {160, "Victorian", 25},
    {161, "Welcome Computer Systems (Comtrol)", 7},
    {163, "Visual Matrix", 12},
    {165, "BroadSoft Jazz Advanced", 27},
    {166, "Nortel", 28},
    {167, "WebRezPro", 18},
    {168, "Innovations", 29},
    {169, "NEC NEAX Model 60", 30},
    {170, "Comtrol PBX 341", 12},
    {171, "Agilysys Visual One 341", 12},
    {172, "Pelmora Legacy Interface", 31},
    {173, "Pelmora Advanced", 27},
    {174, "Avaya ACM (5-digit)", 32},
    {175, "TimeShareWare", 33},
    {176, "NEC KTS-i (5-digit)", 34},
    {177, "Intuity Audix", 35},
    {178, "SoftBrands Infor", 27},
    {179, "Marriott FS PMS", 30},
    {180, "Avaya ACM (7-digit)", 36},
    {181, "StarRez", 27},
    {182, "NEC NEAX Model 90", 40},
    {183, "Marriott Fosse", 18},
    {184, "LMS-FSCVM", 44},
    {185, "Avaya ACM Transparent", 45},
    {186, "Comtrol UHLL", 46},
    {187, "Silverbyte FIAS", 17},
    {188, "Hilton OnQ OIAS", 49},
    {189, "Shiji Hotel IFC UPS (guest-based)", 17},
    {190, "Shiji Hotel IFC UPS (room-based)", 49},
};

}  // namespace

// The whole table is copied on every construction; PLPMSLink::GetProtocol constructs one per call.
PMSList::PMSList() {
    for (const Row& r : kRows) entries.emplace(r.id, PMSData(r.name, r.id, r.protocol));
}

int32_t PMSList::ProtocolOf(int32_t typeId) const {
    auto it = entries.find(typeId);
    // No row has protocol 0, so a 0 can only come from a miss: ProtocolOf(146) gives 17, while
    // ProtocolOf(162) gives 0.
    return it == entries.end() ? 0 : it->second.protocol;
}

}  // namespace DBACCESS
