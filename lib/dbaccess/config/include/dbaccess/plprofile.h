/*
 * Defines a PBX link profile as a MongoDBBase record. Its scalar fields come from PLPROFILE_TABLE,
 * and it adds two named sets of line numbers, a nested PBX link with serial and overrides parts,
 * and an ordered list of outdial translations. Read fills the record for one profile id and sets
 * profileId to its "_id". The explicit constructor reads the same way, so an empty GetId() is how
 * a caller learns that nothing was read. GetProfilePbxId and ProfileOfTenant give a value or a
 * default record rather than an error code, and ProfileOfTenant's lastRead tells a missing profile
 * from a failed read.
 */
#pragma once
// A PBX link profile: collection "profile", "_id" the profile id; "pbxid" selects the driver.
// Read only. The link's secrets ("password", "privatekey", "authid") are never logged.
#include <cstdint>
#include <string>
#include <vector>

#include <Poco/MongoDB/Array.h>

#include "dbaccess/configfields.h"
#include "dbaccess/mongodbbase.h"

namespace DBACCESS {

// A named set of line numbers.
class PLProfileLine {
public:
    // Holds the record key the set was built with, such as "calloutlines".
    std::string name;
    PELMORA::IntArrayVar values;

    // Explicit, so a bare string never converts into a line set by accident; the default key is
    // empty.
    explicit PLProfileLine(const std::string& key = std::string()) : name(key) {}
    PLProfileLine(const PLProfileLine&) = default;
    PLProfileLine& operator=(const PLProfileLine&) = default;
    virtual ~PLProfileLine() = default;
};

// The numeric defaults (9600, 8, 1) match the PMS serial record, but parity defaults to "N"
// instead of "NONE".
#define PLPBXLINKSERIAL_TABLE(S, I, B) \
    I(port, "port", 0, 0, 0)           \
    I(baud, "baud", 9600, 0, 0)        \
    I(data, "data", 8, 0, 0)           \
    I(stop, "stop", 1, 0, 0)           \
    S(parity, "parity", SafeStrModifier, "N", 1, 0)

class PLPBXLinkSerial : public MongoDBBase {
public:
    CFG_MEMBERS(PLPBXLINKSERIAL_TABLE)
    CFG_FIELDS_METHOD(PLPBXLINKSERIAL_TABLE)

    PLPBXLinkSerial();
    ~PLPBXLinkSerial() override = default;
    // InitFields is no override of the virtual Init, so a virtual Init call never reaches it; the
    // three PBX link types declare their fields through it instead.
    void InitFields();
    bool SetField(const std::string& name, const std::string& text) override;
};

// Every boolean here defaults to false, including "alwaysackenq", which the PMS link overrides
// default to true. Other defaults: "postdelay" 100, "waitforresponse" 15, "pauselength" 1, and
// "creditamount" the text "0".
#define PLPBXLINKOVERRIDES_TABLE(S, I, B)                        \
    B(usechecksum, "usechecksum", false)                         \
    B(alwaysackenq, "alwaysackenq", false)                       \
    B(sendenqbefore, "sendenqbefore", false)                     \
    B(disableacknak, "disableacknak", false)                     \
    I(pollinterval, "pollinterval", 0, 0, 0)                     \
    I(postdelay, "postdelay", 100, 2000, 100)                    \
    I(idletimeout, "idletimeout", 0, 0, 0)                       \
    I(waitforresponse, "waitforresponse", 15, 30, 5)             \
    B(messageecho, "messageecho", false)                         \
    S(creditamount, "creditamount", SafeStrModifier, "0", 0, 0)  \
    I(credittype, "credittype", 1, 1, 0)                         \
    S(staffcode, "staffcode", SafeStrModifier, "", 0, 0)         \
    B(usealtmaidcode, "usealtmaidcode", false)                   \
    I(extradigitsfld, "extradigitsfld", 0, 1, 0)                 \
    I(staffidsize, "staffidsize", 3, 6, 0)                       \
    I(maidcodesize, "maidcodesize", 1, 6, 0)                     \
    S(swportid, "swportid", SafeStrModifier, "", 0, 0)           \
    B(gpinenabled, "gpinenabled", false)                         \
    I(pauselength, "pauselength", 1, 10, 1)                      \
    B(syncatstart, "syncatstart", false)

class PLPBXLinkOverrides : public MongoDBBase {
public:
    CFG_MEMBERS(PLPBXLINKOVERRIDES_TABLE)
    CFG_FIELDS_METHOD(PLPBXLINKOVERRIDES_TABLE)

    PLPBXLinkOverrides();
    ~PLPBXLinkOverrides() override = default;
    void InitFields();
    bool SetField(const std::string& name, const std::string& text) override;
};

// "password", "privatekey" and "authid" are the secrets the opening note keeps out of logs.
// "option1" to "option18" are eighteen plain strings, all empty by default. "interval" defaults to
// 60, "maxretries" to 3 and "timeout" to 10.
#define PLPBXLINK_TABLE(S, I, B)                                  \
    S(authid, "authid", SafeStrModifier, "", 0, 0)                \
    B(dataswap, "dataswap", false)                                \
    B(debugmode, "debugmode", false)                              \
    S(dialstring, "dialstring", SafeStrModifier, "", 0, 0)        \
    I(interval, "interval", 60, 500, 10)                          \
    S(ip, "ip", SafeStrModifier, "", 0, 0)                        \
    I(keepalive, "keepalive", 0, 0, 0)                            \
    S(password, "password", SafeStrModifier, "", 0, 0)            \
    I(maxretries, "maxretries", 3, 20, 1)                         \
    S(privatekey, "privatekey", SafeStrModifier, "", 0, 0)        \
    I(protocol, "protocol", 0, 0, 0)                              \
    I(timeout, "timeout", 10, 0, 0)                               \
    S(username, "username", SafeStrModifier, "", 0, 0)            \
    S(servername, "servername", SafeStrModifier, "", 0, 0)        \
    S(group, "group", SafeStrModifier, "", 0, 0)                  \
    S(option1, "option1", SafeStrModifier, "", 0, 0)              \
    S(option2, "option2", SafeStrModifier, "", 0, 0)              \
    S(option3, "option3", SafeStrModifier, "", 0, 0)              \
    S(option4, "option4", SafeStrModifier, "", 0, 0)              \
    S(option5, "option5", SafeStrModifier, "", 0, 0)              \
    S(option6, "option6", SafeStrModifier, "", 0, 0)              \
    S(option7, "option7", SafeStrModifier, "", 0, 0)              \
    S(option8, "option8", SafeStrModifier, "", 0, 0)              \
    S(option9, "option9", SafeStrModifier, "", 0, 0)              \
    S(option10, "option10", SafeStrModifier, "", 0, 0)            \
    S(option11, "option11", SafeStrModifier, "", 0, 0)            \
    S(option12, "option12", SafeStrModifier, "", 0, 0)            \
    S(option13, "option13", SafeStrModifier, "", 0, 0)            \
    S(option14, "option14", SafeStrModifier, "", 0, 0)            \
    S(option15, "option15", SafeStrModifier, "", 0, 0)            \
    S(option16, "option16", SafeStrModifier, "", 0, 0)            \
    S(option17, "option17", SafeStrModifier, "", 0, 0)            \
    S(option18, "option18", SafeStrModifier, "", 0, 0)            \
    S(url, "url", SafeStrModifier, "", 0, 0)                      \
    S(logid, "logid", SafeStrModifier, "", 0, 0)                  \
    I(port, "port", 0, 0, 0)

class PLPBXLink : public MongoDBBase {
public:
    CFG_MEMBERS(PLPBXLINK_TABLE)
    CFG_FIELDS_METHOD(PLPBXLINK_TABLE)
    PLPBXLinkSerial serial;
    PLPBXLinkOverrides overrides;

    PLPBXLink();
    ~PLPBXLink() override = default;
    // Declares the link's fields and those of its two parts.
    void InitFields();
    // PLPBXLink declares no SetArray, and none of its members holds an array.
    bool SetDocument(const std::string& name, Poco::MongoDB::Document::Ptr document) override;
    bool SetField(const std::string& name, const std::string& text) override;
};

// "length" defaults to 0 and both texts to empty, so an element lacking fields still yields a
// record with those values.
#define PLOUTDIALTRANSLATION_TABLE(S, I, B)                   \
    S(pattern, "pattern", SafeStrModifier, "", 0, 0)          \
    I(length, "length", 0, 0, 0)                              \
    S(replacement, "replacement", SafeStrModifier, "", 0, 0)

class PLOutdialTranslation : public MongoDBBase {
public:
    CFG_MEMBERS(PLOUTDIALTRANSLATION_TABLE)
    CFG_FIELDS_METHOD(PLOUTDIALTRANSLATION_TABLE)

    PLOutdialTranslation();
    // Copyable because the list holds translations by value in a vector.
    PLOutdialTranslation(const PLOutdialTranslation&) = default;
    PLOutdialTranslation& operator=(const PLOutdialTranslation&) = default;
    ~PLOutdialTranslation() override = default;
    void Init() override;
    bool SetField(const std::string& name, const std::string& text) override;
};

class PLOutdialTranslationList {
public:
    // A vector with no capacity, unlike the code indexes; entries keep the order they were
    // appended in, one per array element.
    std::vector<PLOutdialTranslation> items;

    PLOutdialTranslationList() = default;
    virtual ~PLOutdialTranslationList() = default;

    // Appends one element per array element; an element that is no document throws the
    // library's bad-cast error.
    void FromArray(const Poco::MongoDB::Array::Ptr& array);
};

// "mwioncode" and "mwioffcode" use StrModifier, where the other strings here use SafeStrModifier.
#define PLPROFILE_TABLE(S, I, B)                               \
    S(name, "name", SafeStrModifier, "", 0, 0)                 \
    I(pbxid, "pbxid", 0, 99999, 0)                             \
    I(pmsid, "pmsid", 0, 0, 0)                                 \
    S(mwioncode, "mwioncode", StrModifier, "", 0, 0)           \
    S(mwioffcode, "mwioffcode", StrModifier, "", 0, 0)         \
    I(mwimin, "mwimin", 0, 999, 0)                             \
    I(calloutmin, "calloutmin", 0, 999, 0)

class PLProfile : public MongoDBBase {
public:
    // Both line sets are named after their record keys at construction.
    PLProfileLine calloutlines{"calloutlines"};
    PLProfileLine mwilines{"mwilines"};
    CFG_MEMBERS(PLPROFILE_TABLE)
    CFG_FIELDS_METHOD(PLPROFILE_TABLE)
    PLPBXLink pbxlink;
    PLOutdialTranslationList translations;
    std::string profileId;  // "_id" of the profile read; empty until then

    PLProfile();
    // Reads the profile; profileId stays empty when nothing was read.
    explicit PLProfile(const std::string& id);
    // Copy members matter because ProfileOfTenant returns a whole PLProfile by value, with its
    // nested link and lists.
    PLProfile(const PLProfile&) = default;
    PLProfile& operator=(const PLProfile&) = default;
    ~PLProfile() override = default;

    void Init() override;
    // The array-shaped members are calloutlines, mwilines and translations.
    bool SetArray(const std::string& name, Poco::MongoDB::Array::Ptr array) override;
    bool SetDocument(const std::string& name, Poco::MongoDB::Document::Ptr document) override;
    bool SetField(const std::string& name, const std::string& text) override;

    // 0 read; -47 not found or failed (the driver's text in error, logged); -50 empty id or no
    // connection.
    int32_t Read(const std::string& id, std::string& error);
    std::string GetId() const { return profileId; }
};

// The "pbxid" of a profile; 0 when it cannot be read.
int32_t GetProfilePbxId(const std::string& id);
// The main profile ("profileid") of the tenant, or a default profile ("pbxid" 0, empty
// profileId) when the tenant or its profile cannot be read. Its lastRead tells which: Found,
// Missing (no such tenant, a tenant without a profile, or no such profile), or Failed (the
// tenant's or the profile's read failed, no connection included).
PLProfile ProfileOfTenant(const std::string& tenantId);

}  // namespace DBACCESS
