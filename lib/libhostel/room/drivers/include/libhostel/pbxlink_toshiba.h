#pragma once
// Drivers of PBX types 124 and 125, which take the same tasks: ordered check-in and check-out
// tasks, VIP and language of a check-in from the room's mailbox, do-not-disturb off at both, a
// language task in updates, and room moves. Each class keeps its own name in its log lines.
#include <string>

#include "libhostel/pbxlinkbase.h"

namespace PELMORA {
namespace HOSTEL {

class PBXLinkToshibaFamily : public PBXLinkBase {
public:
    using PBXLinkBase::PBXLinkBase;
    ~PBXLinkToshibaFamily() override = default;

    bool checkIn(const PLUTIL::TagMessage& request) override;
    bool checkOut(const PLUTIL::TagMessage& request) override;
    bool move(const PLUTIL::TagMessage& request) override;
    bool update(const PLUTIL::TagMessage& request) override;

protected:
    // The class name that opens the log lines.
    virtual const char* className() const = 0;

private:
    // "PELMORA::HOSTEL::<class>::<operation>".
    std::string qualified(const char* operation) const;
};

class PBXLinkToshiba : public PBXLinkToshibaFamily {
public:
    using PBXLinkToshibaFamily::PBXLinkToshibaFamily;
    ~PBXLinkToshiba() override = default;

protected:
    const char* className() const override { return "PBXLinkToshiba"; }
};

class PBXLinkHitachi : public PBXLinkToshibaFamily {
public:
    using PBXLinkToshibaFamily::PBXLinkToshibaFamily;
    ~PBXLinkHitachi() override = default;

protected:
    const char* className() const override { return "PBXLinkHitachi"; }
};

}  // namespace HOSTEL
}  // namespace PELMORA
