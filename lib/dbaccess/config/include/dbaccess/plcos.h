/*
 * Declares PLCos, a class-of-service record from the collection "cos" whose fields all come from
 * one table, PLCOS_TABLE. CFG_MEMBERS turns each row of that table into a member.
 * CFG_FIELDS_METHOD adds Fields(), which returns those same members as a FieldList in row order.
 * ReadByName loads a class by its name and sets cosId to the "_id" that was read. Because members
 * and field list are both built from the one table, adding or removing a row changes both
 * together, and they cannot fall out of step.
 */
#pragma once
// A class of service: collection "cos", read by its name. Read only.
#include <cstdint>
#include <string>

#include "dbaccess/configfields.h"
#include "dbaccess/mongodbbase.h"

namespace DBACCESS {

// Each row is S(member, key, filter, default, max length, min length), I(member, key, default,
// max, min) or B(member, key, default), and each key is the stored name exactly, case included, as
// in "autoSaveOnSkip" or "wakUseExpressSetup". Through cfg::Declare, I(minmsgsize, ..., 1, 90, 1)
// gives value and default 1 within 1 to 90. I(wakeupBackupDelay, ..., 5, 20, 1) gives 5 within 1
// to 20. I(maxmsgsize, ..., 300, 0, 0) has maximum 0 and so takes any value. S(name, ..., "", 30,
// 0) gives an empty text limited to 30 characters.
#define PLCOS_TABLE(S, I, B)                                                        \
    S(name, "name", SafeStrModifier, "", 30, 0)                                     \
    S(description, "description", SafeStrModifier, "", 120, 0)                      \
    B(allowchangeblocking, "allowchangeblocking", true)                             \
    B(allowchangelanguage, "allowchangelanguage", false)                            \
    B(allowchangenotify, "allowchangenotify", true)                                 \
    B(allowchangescreening, "allowchangescreening", true)                           \
    B(allowfaxtonedetection, "allowfaxtonedetection", true)                         \
    B(allownopasswordlogin, "allownopasswordlogin", false)                          \
    B(allownopasswordloginalways, "allownopasswordloginalways", false)              \
    B(blockmsgsifcheckedout, "blockmsgsifcheckedout", false)                        \
    B(directoryplayextension, "directoryplayextension", true)                       \
    B(directoryoperatoravailable, "directoryoperatoravailable", true)               \
    B(donotplaymsgcounts, "donotplaymsgcounts", true)                               \
    B(enforcesecurepassword, "enforcesecurepassword", false)                        \
    I(minpasswordlength, "minpasswordlength", 1, 0, 0)                              \
    B(guestexittooperator, "guestexittooperator", false)                            \
    B(allowfax, "allowfax", true)                                                   \
    B(allowfutdelivery, "allowfutdelivery", false)                                  \
    B(allowreceivemsgs, "allowreceivemsgs", true)                                   \
    B(allowsavemsgs, "allowsavemsgs", true)                                         \
    B(allowsendmsgs, "allowsendmsgs", true)                                         \
    B(allowprioritymsgs, "allowprioritymsgs", false)                                \
    B(allowprivatemsgs, "allowprivatemsgs", true)                                   \
    B(allowurgentmsgs, "allowurgentmsgs", true)                                     \
    B(beeponrecord, "beeponrecord", true)                                           \
    I(maxcallscreeninglength, "maxcallscreeninglength", 5, 0, 0)                    \
    I(maxgreetinglength, "maxgreetinglength", 30, 0, 0)                             \
    I(maxmsgsize, "maxmsgsize", 300, 0, 0)                                          \
    I(maxmsgstorage, "maxmsgstorage", 10800, 0, 0)                                  \
    I(messageretension, "messageretension", 0, 0, 0)                                \
    I(minmsgsize, "minmsgsize", 1, 90, 1)                                           \
    B(autoplaynewmsgs, "autoplaynewmsgs", false)                                    \
    B(autoskiptonext, "autoskiptonext", false)                                      \
    B(enumeratelifo, "enumeratelifo", true)                                         \
    I(fastforward, "fastforward", 5, 0, 0)                                          \
    B(playdate, "playdate", true)                                                   \
    I(pause, "pause", 5, 0, 0)                                                      \
    I(playmessageinfo, "playmessageinfo", 1, 0, 0)                                  \
    B(playsenderid, "playsenderid", true)                                           \
    I(replytocreator, "replytocreator", 0, 0, 0)                                    \
    I(rewind, "rewind", 5, 0, 0)                                                    \
    B(msginfosayextension, "msginfosayextension", false)                            \
    B(autoSaveOnSkip, "autoSaveOnSkip", false)                                      \
    B(allowpleasehold, "allowpleasehold", true)                                     \
    B(allowqueuing, "allowqueuing", true)                                           \
    I(connectprompt, "connectprompt", 0, 0, 0)                                      \
    I(dtmfwaittime, "dtmfwaittime", 3, 0, 0)                                        \
    I(numrepetitions, "numrepetitions", 7, 0, 0)                                    \
    I(numrings, "numrings", 5, 0, 0)                                                \
    B(playcalledid, "playcalledid", false)                                          \
    B(releaseonanydtmf, "releaseonanydtmf", true)                                   \
    I(transfertype, "transfertype", 0, 0, 0)                                        \
    B(redirecttransfer, "redirecttransfer", false)                                  \
    I(acctexpiredaction, "acctexpiredaction", 0, 0, 0)                              \
    S(acctexpiredmailbox, "acctexpiredmailbox", SafeStrModifier, "", 0, 0)          \
    I(acctinvalidaction, "acctinvalidaction", 0, 0, 0)                              \
    S(acctinvalidmailbox, "acctinvalidmailbox", SafeStrModifier, "", 0, 0)          \
    I(acctfailureaction, "acctfailureaction", 0, 0, 0)                              \
    S(acctfailuremailbox, "acctfailuremailbox", SafeStrModifier, "", 0, 0)          \
    I(accttransfertype, "accttransfertype", 0, 0, 0)                                \
    B(tessmailenabled, "tessmailenabled", true)                                     \
    I(tessmailfaxtype, "tessmailfaxtype", 0, 0, 0)                                  \
    I(tessmailoptions, "tessmailoptions", 0, 0, 0)                                  \
    I(tessmailrecordingformat, "tessmailrecordingformat", 17, 0, 0)                 \
    B(allowrecordgreetings, "allowrecordgreetings", true)                           \
    B(playrecinstruct, "playrecinstruct", false)                                    \
    I(promptaftergrt, "promptaftergrt", 0, 0, 0)                                    \
    I(promptdefaultgrt, "promptdefaultgrt", 1595, 0, 0)                             \
    I(promptondisconnect, "promptondisconnect", 0, 0, 0)                            \
    I(prompttimeouterr, "prompttimeouterr", 0, 0, 0)                                \
    B(usemboxlangforcallers, "usemboxlangforcallers", true)                         \
    I(alertoperrepeatcount, "alertoperrepeatcount", 0, 0, 0)                        \
    I(alertoperwaitfordtmf, "alertoperwaitfordtmf", 0, 0, 0)                        \
    B(allowwakeupcalls, "allowwakeupcalls", true)                                   \
    I(snoozeinterval, "snoozeinterval", 5, 0, 0)                                    \
    I(snoozelimit, "snoozelimit", 0, 0, 0)                                          \
    I(snoozewaitfordtmf, "snoozewaitfordtmf", 10, 0, 0)                             \
    B(wakallowpromptselect, "wakallowpromptselect", true)                           \
    I(wakcallrecipient, "wakcallrecipient", 0, 0, 0)                                \
    I(wakdefannouncement, "wakdefannouncement", 0, 0, 0)                            \
    I(wakdefmessage, "wakdefmessage", 0, 0, 0)                                      \
    B(wakdisableoncheckout, "wakdisableoncheckout", false)                          \
    I(wakpauseafterdial, "wakpauseafterdial", 4, 0, 0)                              \
    I(wakrepeatcount, "wakrepeatcount", 0, 0, 0)                                    \
    I(wakringcount, "wakringcount", 4, 0, 0)                                        \
    B(waksayroom, "waksayroom", true)                                               \
    B(waksaytime, "waksaytime", true)                                               \
    B(wakschedtransfer, "wakschedtransfer", false)                                  \
    B(wakusecallprogress, "wakusecallprogress", true)                               \
    I(wakxferopertoguest, "wakxferopertoguest", 0, 0, 0)                            \
    B(wakUseExpressSetup, "wakUseExpressSetup", false)                              \
    I(operatorWakeupNotificationMethod, "operatorWakeupNotificationMethod", 0, 0, 0) \
    I(wakeupMethod, "wakeupMethod", 0, 0, 0)                                        \
    I(wakeupBackupDelay, "wakeupBackupDelay", 5, 20, 1)                             \
    B(confirmedwakeups, "confirmedwakeups", false)                                  \
    B(allowhospitality, "allowhospitality", true)                                   \
    B(allowcallerid, "allowcallerid", false)                                        \
    I(allownetworksending, "allownetworksending", 0, 0, 0)                          \
    B(allowoptionaldirectory, "allowoptionaldirectory", true)                       \
    I(maxallowedfax, "maxallowedfax", 0, 0, 0)                                      \
    I(remoteaccesslevel, "remoteaccesslevel", 0, 0, 0)

// Every stored setting is a member generated from PLCOS_TABLE. cosId is declared outside the
// table, so it never appears in Fields().
class PLCos : public MongoDBBase {
public:
    CFG_MEMBERS(PLCOS_TABLE)
    CFG_FIELDS_METHOD(PLCOS_TABLE)
    std::string cosId;  // "_id" of the class read (an ObjectId as 24 hex digits); empty until then

    PLCos();
    ~PLCos() override = default;

    // configfields.h offers CFG_DECLARE(PLCOS_TABLE), which resets every table member to its row's
    // key, default and range and leaves it unmodified and writable. A text row instead gets a
    // fresh BaseStrVar built with its length rule.
    void Init() override;
    bool SetField(const std::string& key, const std::string& text) override;

    // Loads the class whose "name" equals the text exactly (case-sensitive). 0 read; -47 not
    // found or failed; -50 empty name or no connection. error is emptied and left empty.
    int32_t ReadByName(const std::string& cosName, std::string& error);
};

}  // namespace DBACCESS
