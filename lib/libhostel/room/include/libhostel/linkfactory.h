#pragma once
// Chooses the PBX link driver of a profile's PBX type ("pbxid").
#include <cstdint>
#include <memory>

namespace PELMORA {
namespace HOSTEL {

class PBXLinkBase;

// The driver classes, one per switch family.
enum class LinkDriver {
    None,  // code 0: no switch, no driver
    Base,  // every code without a driver of its own
    ACM,
    Aeonix,
    Nortel,
    KTSI,
    Mitel,
    NEAX,
    AlcatelOXE,
    AlcatelOXO,
    PanasonicKXNS,
    Toshiba,
    Hitachi,
    SamsungOS,
    SamsungSCM,
    Grandstream,
    Matrix,
    KarelBCS,
    Yeastar,
    YeastarFIAS,
};

class LinkAPIFactory {
public:
    LinkAPIFactory() = default;
    virtual ~LinkAPIFactory() = default;

    // The driver class of a PBX type code (compared as unsigned, so negative codes are unlisted).
    static LinkDriver driverOf(int32_t pbxType);
    // The driver for the code with the code and the log id stored; empty for code 0.
    std::shared_ptr<PBXLinkBase> create(int32_t pbxType, int32_t logId) const;
};

}  // namespace HOSTEL
}  // namespace PELMORA
