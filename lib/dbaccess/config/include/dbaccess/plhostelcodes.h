/*
 * Defines the records of a hospitality server's code tables and settings groups, each a
 * MongoDBBase with fields from its table macro, and three indexes that keep copies of the code
 * records. Each index stores entries by value in a std::map keyed by one field (language id, dial
 * code or position) and has its own capacity; FromArray fills it from an array and Add takes one
 * entry. The documented lookups return a copy, and a miss gives a default record instead of
 * failing, so callers tell a miss by the key field's value.
 */
#pragma once
// The code tables of a hospitality server's configuration ("language", "maid", "phone") with
// their lookups, and its two settings groups ("override", "reports").
#include <cstdint>
#include <map>
#include <string>

#include <Poco/MongoDB/Array.h>

#include "dbaccess/configfields.h"
#include "dbaccess/mongodbbase.h"

namespace DBACCESS {

// A missing "languageid" reads as 0, the same value a Find miss returns, and 0 lies outside the
// index's 101 to 9999, so a result with id 0 marks no match.
#define PLHOSTELLANGUAGE_TABLE(S, I, B)                 \
    I(languageid, "languageid", 0, 0, 0)                \
    S(pmsvalue, "pmsvalue", SafeStrModifier, "", 0, 0)  \
    S(pbxvalue, "pbxvalue", SafeStrModifier, "", 0, 0)  \
    S(displaytext, "displaytext", SafeStrModifier, "", 0, 0)

class PLHostelLanguage : public MongoDBBase {
public:
    CFG_MEMBERS(PLHOSTELLANGUAGE_TABLE)
    CFG_FIELDS_METHOD(PLHOSTELLANGUAGE_TABLE)

    PLHostelLanguage();
    // Copy members are kept because the index's map holds entries by value and Find hands back
    // copies.
    PLHostelLanguage(const PLHostelLanguage&) = default;
    PLHostelLanguage& operator=(const PLHostelLanguage&) = default;
    ~PLHostelLanguage() override = default;
    void Init() override;
    bool SetField(const std::string& name, const std::string& text) override;
};

// A record without "dialcode" gets -1, outside the 0 to 10 that the maid index is keyed by.
#define PLMAIDCODE_TABLE(S, I, B)                       \
    B(enabled, "enabled", false)                        \
    I(dialcode, "dialcode", -1, 0, 0)                   \
    S(pmsvalue, "pmsvalue", SafeStrModifier, "", 0, 0)  \
    S(pbxvalue, "pbxvalue", SafeStrModifier, "", 0, 0)  \
    S(displaytext, "displaytext", SafeStrModifier, "", 0, 0)

class PLMaidCode : public MongoDBBase {
public:
    CFG_MEMBERS(PLMAIDCODE_TABLE)
    CFG_FIELDS_METHOD(PLMAIDCODE_TABLE)

    PLMaidCode();
    PLMaidCode(const PLMaidCode&) = default;
    PLMaidCode& operator=(const PLMaidCode&) = default;
    ~PLMaidCode() override = default;
    void Init() override;
    bool SetField(const std::string& name, const std::string& text) override;
};

// Defaults to 0, a real position, while a lookup miss reports -1, so a miss is not confused with
// the first entry.
#define PLPHONECODE_TABLE(S, I, B)                      \
    S(pmsvalue, "pmsvalue", SafeStrModifier, "", 0, 0)  \
    S(pbxvalue, "pbxvalue", SafeStrModifier, "", 0, 0)  \
    S(displaytext, "displaytext", SafeStrModifier, "", 0, 0) \
    I(pos, "pos", 0, 0, 0)

class PLPhoneCode : public MongoDBBase {
public:
    CFG_MEMBERS(PLPHONECODE_TABLE)
    CFG_FIELDS_METHOD(PLPHONECODE_TABLE)

    PLPhoneCode();
    PLPhoneCode(const PLPhoneCode&) = default;
    PLPhoneCode& operator=(const PLPhoneCode&) = default;
    ~PLPhoneCode() override = default;
    void Init() override;
    bool SetField(const std::string& name, const std::string& text) override;
};

// Two of the three default to true, so with no "override" sub-document "resetlanguage" and
// "alwayssendmwioff" stay on.
#define PLHOSTELOVERRIDES_TABLE(S, I, B)         \
    B(redirectcalls, "redirectcalls", false)     \
    B(resetlanguage, "resetlanguage", true)      \
    B(alwayssendmwioff, "alwayssendmwioff", true)

class PLHostelOverrides : public MongoDBBase {
public:
    CFG_MEMBERS(PLHOSTELOVERRIDES_TABLE)
    CFG_FIELDS_METHOD(PLHOSTELOVERRIDES_TABLE)

    PLHostelOverrides();
    ~PLHostelOverrides() override = default;
    void Init() override;
    bool SetField(const std::string& name, const std::string& text) override;
};

#define PLHOSTELREPORTS_TABLE(S, I, B)          \
    B(enabled, "enabled", false)                \
    I(starthour, "starthour", 1, 23, 0)         \
    I(startmin, "startmin", 0, 59, 0)           \
    I(interval, "interval", 1, 24, 1)           \
    S(emaillist, "emaillist", SafeStrModifier, "", 0, 0) \
    I(emailformat, "emailformat", 0, 1, 0)

class PLHostelReports : public MongoDBBase {
public:
    CFG_MEMBERS(PLHOSTELREPORTS_TABLE)
    CFG_FIELDS_METHOD(PLHOSTELREPORTS_TABLE)

    PLHostelReports();
    ~PLHostelReports() override = default;
    void Init() override;
    bool SetField(const std::string& name, const std::string& text) override;
};

// Languages by language id (101 to 9999), at most 20.
class PLHostelLanguageIndex {
public:
    // Public and writable, so a caller can change the limit of one index.
    uint32_t capacity = 20;
    // Ordered by language id, so iteration runs in ascending id order whatever order the array
    // had; one entry per id.
    std::map<int32_t, PLHostelLanguage> entries;

    PLHostelLanguageIndex() = default;
    virtual ~PLHostelLanguageIndex() = default;

    // Loads every element in array order; refused entries are dropped. An element that is no
    // embedded document throws the library's bad-cast error.
    void FromArray(const Poco::MongoDB::Array::Ptr& array);
    bool Add(const PLHostelLanguage& entry);
    // Misses give a default entry ("languageid" 0).
    PLHostelLanguage Find(int32_t languageId) const;
    PLHostelLanguage FindByPmsValue(const std::string& pmsValue) const;
};

// Maid codes by dial code (0 to 10), at most 10.
class PLMaidCodeIndex {
public:
    uint32_t capacity = 10;
    // Ordered by dial code, one entry per code.
    std::map<int32_t, PLMaidCode> entries;

    PLMaidCodeIndex() = default;
    virtual ~PLMaidCodeIndex() = default;

    void FromArray(const Poco::MongoDB::Array::Ptr& array);
    bool Add(const PLMaidCode& entry);
};

// Phone codes by position (0, 1, 2 ...), at most 20.
class PLPhoneCodeIndex {
public:
    uint32_t capacity = 20;
    // Keyed by position, so iteration visits codes as 0, 1, 2 and so on, independent of array
    // order.
    std::map<int32_t, PLPhoneCode> entries;

    PLPhoneCodeIndex() = default;
    virtual ~PLPhoneCodeIndex() = default;

    void FromArray(const Poco::MongoDB::Array::Ptr& array);
    bool Add(const PLPhoneCode& entry);
    // Misses give a default entry with "pos" -1 and empty texts.
    PLPhoneCode FindByPbxValue(const std::string& pbxValue) const;
    PLPhoneCode FindByPmsValue(const std::string& pmsValue) const;
};

}  // namespace DBACCESS
