/*
 * Defines the PMS link record and its three parts, each a MongoDBBase whose fields come from a
 * table macro. PLPMSLink holds the parts as members (serial, ip, overrides) and overrides
 * SetDocument next to SetField. Its own fields are the link type, the "pms" interface type and an
 * idle timeout. GetProtocol turns the stored "pms" type into a protocol number, with the same
 * 0-for-unknown rule as PMSList::ProtocolOf.
 */
#pragma once
// The PMS link of a hospitality server's configuration (sub-document "pmslink") and its parts
// "serial", "ip" and "override". Sub-records only: loaded while the configuration is read.
#include <cstdint>
#include <string>

#include "dbaccess/configfields.h"
#include "dbaccess/mongodbbase.h"

namespace DBACCESS {

// Serial defaults are baud 9600, data 8 and stop 1. Parity is the word "NONE" here, while the PBX
// serial record in plprofile.h uses "N".
#define PLPMSLINKSERIAL_TABLE(S, I, B)                  \
    I(port, "port", 0, 255, 0)                          \
    I(baud, "baud", 9600, 115200, 300)                  \
    I(data, "data", 8, 8, 5)                            \
    I(stop, "stop", 1, 2, 1)                            \
    S(parity, "parity", SafeStrModifier, "NONE", 0, 0)  \
    B(datatap, "datatap", false)

class PLPMSLinkSerial : public MongoDBBase {
public:
    CFG_MEMBERS(PLPMSLINKSERIAL_TABLE)
    CFG_FIELDS_METHOD(PLPMSLINKSERIAL_TABLE)

    PLPMSLinkSerial();
    ~PLPMSLinkSerial() override = default;
    void Init() override;
    bool SetField(const std::string& name, const std::string& text) override;
};

// With no values stored, the link keeps port 5000, an empty address and ackdelay 0.
#define PLPMSLINKIP_TABLE(S, I, B)                     \
    I(port, "port", 5000, 0, 0)                        \
    S(address, "address", SafeStrModifier, "", 0, 0)   \
    I(ackdelay, "ackdelay", 0, 0, 0)

class PLPMSLinkIP : public MongoDBBase {
public:
    CFG_MEMBERS(PLPMSLINKIP_TABLE)
    CFG_FIELDS_METHOD(PLPMSLINKIP_TABLE)

    PLPMSLinkIP();
    ~PLPMSLinkIP() override = default;
    void Init() override;
    bool SetField(const std::string& name, const std::string& text) override;
};

// Four booleans default to true ("enablechecksum", "alwaysackenq", "enableoperagf",
// "allowallsmdr") and the rest to false. "workstationid" is the only string here with a non-empty
// default.
#define PLPMSLINKOVERRIDES_TABLE(S, I, B)                              \
    B(enableautocreate, "enableautocreate", false)                     \
    B(enablechecksum, "enablechecksum", true)                          \
    B(alwaysackenq, "alwaysackenq", true)                              \
    B(sendenqbefore, "sendenqbefore", false)                           \
    B(ackovertcp, "ackovertcp", false)                                 \
    B(requestdbswap, "requestdbswap", false)                           \
    B(fwdwakeupdata, "fwdwakeupdata", false)                           \
    B(serialovertcp, "serialovertcp", false)                           \
    B(uniqueguestids, "uniqueguestids", false)                         \
    B(enableoperadid, "enableoperadid", false)                         \
    B(enableoperaftm, "enableoperaftm", false)                         \
    B(enableoperagf, "enableoperagf", true)                            \
    B(ignorenam1, "ignorenam1", false)                                 \
    B(lastnameaspassword, "lastnameaspassword", false)                 \
    B(mwifornonrooms, "mwifornonrooms", false)                         \
    B(loginatstart, "loginatstart", false)                             \
    B(enablemovefix, "enablemovefix", false)                           \
    I(pollinterval, "pollinterval", 120, 900, 0)                       \
    S(autocreatetenant, "autocreatetenant", SafeStrModifier, "", 0, 0) \
    I(movefixqueuesize, "movefixqueuesize", 10, 20, 5)                 \
    I(movefixtimelimit, "movefixtimelimit", 60, 300, 5)                \
    I(movefixtype, "movefixtype", 0, 1, 0)                             \
    I(operamaxwaittime, "operamaxwaittime", 60, 300, 30)               \
    I(salesoutletminibar, "salesoutletminibar", 1, 99999, 0)           \
    I(salesoutletsmdr, "salesoutletsmdr", 1, 99999, 0)                 \
    S(workstationid, "workstationid", SafeStrModifier, "Pelmora", 0, 0) \
    B(allowallsmdr, "allowallsmdr", true)

class PLPMSLinkOverrides : public MongoDBBase {
public:
    CFG_MEMBERS(PLPMSLINKOVERRIDES_TABLE)
    CFG_FIELDS_METHOD(PLPMSLINKOVERRIDES_TABLE)

    PLPMSLinkOverrides();
    ~PLPMSLinkOverrides() override = default;
    void Init() override;
    bool SetField(const std::string& name, const std::string& text) override;
};

// All three default to 0, so a missing "pms" gives type 0. GetProtocol then reports the protocol
// the interface table lists for 0, or 0 when it lists none.
#define PLPMSLINK_TABLE(S, I, B)            \
    I(linktype, "linktype", 0, 3, 0)        \
    I(pms, "pms", 0, 0, 0)                  \
    I(idletimeout, "idletimeout", 0, 90, 0)

class PLPMSLink : public MongoDBBase {
public:
    CFG_MEMBERS(PLPMSLINK_TABLE)
    CFG_FIELDS_METHOD(PLPMSLINK_TABLE)
    PLPMSLinkSerial serial;
    PLPMSLinkIP ip;
    // The link's own overrides part, separate from the server-level overrides that PLHostel holds.
    PLPMSLinkOverrides overrides;

    PLPMSLink();
    ~PLPMSLink() override = default;
    void Init() override;
    bool SetDocument(const std::string& name, Poco::MongoDB::Document::Ptr document) override;
    bool SetField(const std::string& name, const std::string& text) override;

    // The protocol number of the configured PMS interface type; 0 when "pms" is unknown.
    int32_t GetProtocol() const;
};

}  // namespace DBACCESS
