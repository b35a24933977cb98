#pragma once
// A configuration section: one document of a "config"-like collection whose "_id" is the
// section's name and whose other keys are free key/value pairs (kept fields). Values are read
// with typed getters, changed at once (Update*) or in memory and then written together (Set*,
// Write). Every change stamps "updated" with the local time.
#include <cstdint>
#include <string>

#include "dbaccess/mongodbbase.h"

namespace DBACCESS {

class ConfigSection : public MongoDBBase {
public:
    BaseStrVar<NumberStrModifier> updated;

    ConfigSection(const std::string& collectionName, const std::string& sectionName);
    ~ConfigSection() override = default;

    const std::string& SectionName() const { return sectionName_; }

    void Init() override;
    bool SetField(const std::string& key, const std::string& text) override;

    // Fields carrying the key: its stored value, or the default when the key is absent.
    virtual ValueVar<int32_t> GetLong(const std::string& key, int32_t def);
    virtual ValueVar<bool> GetBool(const std::string& key, bool def);
    virtual ValueVar<int32_t> GetInt(const std::string& key, int32_t def);
    virtual ValueVar<uint32_t> GetUnsigned(const std::string& key, uint32_t def);
    virtual BaseStrVar<SafeStrModifier> GetString(const std::string& key, const std::string& def);

    // One update of one key at once (upsert), then "updated" stamped. False without a section
    // name or key, or when the server refused.
    virtual bool UpdateString(const std::string& key, const std::string& text);
    virtual bool UpdateUnsigned(const std::string& key, uint32_t value);
    virtual bool UpdateInt(const std::string& key, int32_t value);
    virtual bool UpdateBool(const std::string& key, bool value);
    virtual bool UpdateLong(const std::string& key, int32_t value);

    // In memory until Write; always true.
    virtual bool SetString(const std::string& key, const std::string& text);
    virtual bool SetUnsigned(const std::string& key, uint32_t value);
    virtual bool SetInt(const std::string& key, int32_t value);
    virtual bool SetBool(const std::string& key, bool value);
    virtual bool SetLong(const std::string& key, int32_t value);

    // One upsert of "updated" and every changed key. 0; -46 when the server refused or the
    // driver failed (the text in error); -50 "Unable to connect".
    virtual int32_t Write(std::string& error);

    // 0 read; -47 no such section, or failed; -50 no section name or no connection.
    int32_t Read(std::string& error);

private:
    // The text of a free key, or def when absent.
    std::string FreeText(const std::string& key, const std::string& def) const;
    bool UpdateValue(const std::string& key, Poco::MongoDB::Element::Ptr value);
    void Stamp();

    std::string sectionName_;
};

// The section "guestdid": its "action" selects how guest DIDs are assigned.
class GuestDIDConfig : public ConfigSection {
public:
    // Reads the section; a missing section or database leaves the defaults.
    GuestDIDConfig();
    int32_t GetAction();
};

}  // namespace DBACCESS
