#pragma once
// A PBX link task: one document of "taskspbxlink" for the PBX link service, which is woken by
// the semaphore of the task's profile ("taskspbxlink-" + profile id) after each written task.
// Its own fields go into the document as texts, and only once set (modified); a field set for
// an earlier write of the same object goes out again with the later ones.
#include <cstdint>
#include <string>

#include "dbaccess/tasks.h"

namespace DBACCESS {

// The "action" of a PBX link task.
enum PBXLinkAction : int32_t {
    PBXACTION_DND = 1,            // "dnd": "1" on; absent: off
    PBXACTION_MWI = 2,            // "mwi": state or message count (-1: no count)
    PBXACTION_BLOCK = 3,          // "block": "1" blocks; absent: unblocks
    PBXACTION_NAME = 4,           // the room mailbox's name
    PBXACTION_RESTRICTION = 5,    // "group": the restriction value
    PBXACTION_CHECKIN = 10,
    PBXACTION_CHECKOUT = 11,
    PBXACTION_MOVE = 12,          // "mailbox" source, "tomailbox" destination
    PBXACTION_UPDATE = 13,        // the whole room state at once
    PBXACTION_VIP = 14,
    PBXACTION_NEAX_MOVE = 15,     // "mailbox" source, "tomailbox" destination
    PBXACTION_MAID_STATUS = 16,
    PBXACTION_LANGUAGE = 17,
    PBXACTION_OS_QUERY = 18,      // status query (OfficeServ drivers)
    PBXACTION_CREDIT = 19,        // "amount"
    PBXACTION_CREDIT_ADD = 20,    // "amount"
    PBXACTION_SCM_QUERY = 21,     // status query (SCM drivers)
    PBXACTION_DID = 22,           // "did": one number; "mailbox": who gets it
};

// "taskspbxlink-" + profile id: the semaphore of that profile's queue.
std::string PBXLinkSemaphoreName(const std::string& profileId);

class PBXLinkRequest : public TaskDB {
public:
    ValueVar<int32_t> action;
    BaseStrVar<SafeStrModifier> amount;
    ValueVar<bool> block;
    BaseStrVar<SafeStrModifier> did;
    ValueVar<bool> dnd;
    BaseStrVar<SafeStrModifier> group;
    ValueVar<int32_t> mwi;
    ValueVar<int32_t> pmsid;  // never written
    BaseStrVar<SafeStrModifier> tomailbox;
    ValueVar<int32_t> version;  // 100, set from the start

    PBXLinkRequest();
    PBXLinkRequest(const PBXLinkRequest&) = default;
    PBXLinkRequest& operator=(const PBXLinkRequest&) = default;
    ~PBXLinkRequest() override = default;

    // The own fields in their stored (name) order.
    FieldList OwnFields() { return {action, amount, block, did, dnd, group, mwi, pmsid, tomailbox, version}; }

    void Init() override;
    bool SetField(const std::string& name, const std::string& text) override;
    // 3 "taskref" or "mailbox" empty; -47 the profile cannot be read (its error text); 0 and
    // nothing written when the profile has no PBX type ("pbxid" 0); else the result of
    // RealWrite, and on 0 the profile's semaphore is released once. A new task gets "version",
    // the profile's retry settings and, unless set, "expire" one hour ahead.
    int Write(std::string& error) override;

private:
    // The set own fields (without "version" and "pmsid") as texts.
    TaskTextFields SetFieldTexts();
};

}  // namespace DBACCESS
