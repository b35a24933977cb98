#pragma once
// Karel BCS and Matrix switches: one shape. Both post the class of service themselves as a
// restriction task (recorded in the phone state file, not in the mailbox), with DND in the same
// task. Matrix carries the guest id in its check-in, check-out, move and combined-update tasks,
// skips check-outs that are part of a move and has no check-out restriction; Karel BCS carries the
// text-message count in an update's restriction task.
#include "libhostel/pbxlinkbase.h"

namespace PELMORA {
namespace HOSTEL {

class PBXLinkKarelShape : public PBXLinkBase {
public:
    using PBXLinkBase::PBXLinkBase;

protected:
    enum class Variant { KarelBCS, Matrix };

    bool shapeCheckIn(const PLUTIL::TagMessage& request, Variant variant, const char* function) const;
    bool shapeMove(const PLUTIL::TagMessage& request, Variant variant, const char* function) const;
    bool shapeUpdate(const PLUTIL::TagMessage& request, Variant variant, const char* function) const;
    // Matrix: the guest id (tag 4031), when there is one, into the task's "data".
    static void guestIdSet(const PLUTIL::TagMessage& request, DBACCESS::PBXLinkRequest& task, Variant variant);
};

class PBXLinkKarelBCS : public PBXLinkKarelShape {
public:
    using PBXLinkKarelShape::PBXLinkKarelShape;

    bool checkIn(const PLUTIL::TagMessage& request) override;
    bool checkOut(const PLUTIL::TagMessage& request) override;
    bool move(const PLUTIL::TagMessage& request) override;
    bool update(const PLUTIL::TagMessage& request) override;
};

class PBXLinkMatrix : public PBXLinkKarelShape {
public:
    using PBXLinkKarelShape::PBXLinkKarelShape;

    bool checkIn(const PLUTIL::TagMessage& request) override;
    bool checkOut(const PLUTIL::TagMessage& request) override;
    bool move(const PLUTIL::TagMessage& request) override;
    bool update(const PLUTIL::TagMessage& request) override;
};

}  // namespace HOSTEL
}  // namespace PELMORA
