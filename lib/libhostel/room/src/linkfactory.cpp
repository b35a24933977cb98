#include "libhostel/linkfactory.h"

#include "libhostel/pbxlinkbase.h"

namespace PELMORA {
namespace HOSTEL {

LinkDriver LinkAPIFactory::driverOf(int32_t pbxType) {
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
    switch (driverOf(pbxType)) {
        case LinkDriver::None:
            return std::shared_ptr<PBXLinkBase>();
        // The switch families' drivers join here as they are built; until then their codes get the
        // base driver.
        default:
            return std::make_shared<PBXLinkBase>(pbxType, logId);
    }
}

}  // namespace HOSTEL
}  // namespace PELMORA
