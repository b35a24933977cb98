/*
 * Maps a numeric PBX type to a driver kind and builds the matching link object. driverOf is a
 * plain table in which several type numbers share one driver (104 and 118 both give Nortel, 112
 * and 121 both give NEAX), 0 gives no driver, and every other number falls to the base driver.
 * create switches on driverOf's answer and constructs the matching class through make_shared. It
 * passes the original type and the log id to each one, so every driver still knows the exact type
 * it was built for.
 */
#include "libhostel/linkfactory.h"

#include "libhostel/pbxlink_acm.h"
#include "libhostel/pbxlink_aeonix.h"
#include "libhostel/pbxlink_alcateloxe.h"
#include "libhostel/pbxlink_alcateloxo.h"
#include "libhostel/pbxlink_grandstream.h"
#include "libhostel/pbxlink_karel.h"
#include "libhostel/pbxlink_ktsi.h"
#include "libhostel/pbxlink_mitel.h"
#include "libhostel/pbxlink_neax.h"
#include "libhostel/pbxlink_nortel.h"
#include "libhostel/pbxlink_panasonickxns.h"
#include "libhostel/pbxlink_samsungos.h"
#include "libhostel/pbxlink_samsungscm.h"
#include "libhostel/pbxlink_toshiba.h"
#include "libhostel/pbxlink_yeastar.h"
#include "libhostel/pbxlink_yeastarfias.h"
#include "libhostel/pbxlinkbase.h"

namespace PELMORA {
namespace HOSTEL {

LinkDriver LinkAPIFactory::driverOf(int32_t pbxType) {
    // The cast to unsigned turns a negative type into a large number that matches no case, so it
    // falls to default and gets the base driver; for example, -1 becomes 4294967295.
    switch (static_cast<uint32_t>(pbxType)) {
        case 0: return LinkDriver::None;
        case 100: return LinkDriver::ACM;
        case 101: return LinkDriver::Aeonix;
        case 104:
        case 118: return LinkDriver::Nortel;
        case 108: return LinkDriver::KTSI;
        case 111: return LinkDriver::Mitel;
        case 112:
        case 121: return LinkDriver::NEAX;
        case 119: return LinkDriver::AlcatelOXE;
        case 120: return LinkDriver::AlcatelOXO;
        case 123: return LinkDriver::PanasonicKXNS;
        case 124: return LinkDriver::Toshiba;
        case 125: return LinkDriver::Hitachi;
        case 126: return LinkDriver::SamsungOS;
        case 127: return LinkDriver::SamsungSCM;
        case 130: return LinkDriver::Grandstream;
        case 133: return LinkDriver::Matrix;
        case 134: return LinkDriver::KarelBCS;
        case 136: return LinkDriver::Yeastar;
        case 137: return LinkDriver::YeastarFIAS;
        default: return LinkDriver::Base;
    }
}

std::shared_ptr<PBXLinkBase> LinkAPIFactory::create(int32_t pbxType, int32_t logId) const {
    // A new driver needs a case in both switches. A LinkDriver value that driverOf returns but
    // that has no case here falls to default and builds the base driver without any sign of it.
    switch (driverOf(pbxType)) {
        case LinkDriver::None:
            // Type 0 yields an empty pointer rather than a base driver, so a caller must test the
            // result before calling through it.
            return std::shared_ptr<PBXLinkBase>();
        // The raw pbxType is handed on, not the driver kind, so types that share a driver (such as
        // 104 and 118) can still be told apart inside it.
        case LinkDriver::ACM: return std::make_shared<PBXLinkACM>(pbxType, logId);
        case LinkDriver::Aeonix: return std::make_shared<PBXLinkAeonix>(pbxType, logId);
        case LinkDriver::Nortel: return std::make_shared<PBXLinkNortel>(pbxType, logId);
        case LinkDriver::KTSI: return std::make_shared<PBXLinkKTSI>(pbxType, logId);
        case LinkDriver::Mitel: return std::make_shared<PBXLinkMitel>(pbxType, logId);
        case LinkDriver::NEAX: return std::make_shared<PBXLinkNEAX>(pbxType, logId);
        case LinkDriver::AlcatelOXE: return std::make_shared<PBXLinkAlcatelOXE>(pbxType, logId);
        case LinkDriver::AlcatelOXO: return std::make_shared<PBXLinkAlcatelOXO>(pbxType, logId);
        case LinkDriver::PanasonicKXNS: return std::make_shared<PBXLinkPanasonicKXNS>(pbxType, logId);
        case LinkDriver::Toshiba: return std::make_shared<PBXLinkToshiba>(pbxType, logId);
        case LinkDriver::Hitachi: return std::make_shared<PBXLinkHitachi>(pbxType, logId);
        case LinkDriver::SamsungOS: return std::make_shared<PBXLinkSamsungOS>(pbxType, logId);
        case LinkDriver::SamsungSCM: return std::make_shared<PBXLinkSamsungSCM>(pbxType, logId);
        case LinkDriver::Grandstream: return std::make_shared<PBXLinkGrandstream>(pbxType, logId);
        case LinkDriver::Matrix: return std::make_shared<PBXLinkMatrix>(pbxType, logId);
        case LinkDriver::KarelBCS: return std::make_shared<PBXLinkKarelBCS>(pbxType, logId);
        case LinkDriver::Yeastar: return std::make_shared<PBXLinkYeastar>(pbxType, logId);
        case LinkDriver::YeastarFIAS: return std::make_shared<PBXLinkYeastarFIAS>(pbxType, logId);
        // A type outside the table gets the base driver.
        default:
            return std::make_shared<PBXLinkBase>(pbxType, logId);
    }
}

}  // namespace HOSTEL
}  // namespace PELMORA
