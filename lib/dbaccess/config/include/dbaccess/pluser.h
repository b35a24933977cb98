#pragma once
// A user of the product's applications: collection "users", read by user name. Read only.
// "password", "apikey" and "pincode" are secrets: never logged or shown.
#include <cstdint>
#include <string>

#include "dbaccess/configfields.h"
#include "dbaccess/mongodbbase.h"

namespace DBACCESS {

#define PLUSER_TABLE(S, I, B)                                          \
    S(username, "username", SafeStrModifier, "", 60, 1)                \
    S(password, "password", StrModifier, "", 0, 0)                     \
    I(type, "type", 2, 0, 0)                                           \
    S(email, "email", SafeStrModifier, "", 128, 0)                     \
    S(first_name, "first_name", SafeStrModifier, "", 128, 0)           \
    S(guilanguage, "guilanguage", SafeStrModifier, "en", 128, 0)       \
    I(tuilanguage, "tuilanguage", 0, 0, 0)                             \
    S(last_name, "last_name", SafeStrModifier, "", 128, 0)             \
    B(isi, "isi", false)                                               \
    B(rsi, "rsi", false)                                               \
    S(mailbox, "mailbox", SafeStrModifier, "", 0, 0)                   \
    S(tenantid, "tenantid", SafeStrModifier, "", 0, 0)                 \
    B(disabled, "disabled", false)                                     \
    S(lastlogin, "lastlogin", SafeStrModifier, "", 0, 0)               \
    S(timezone, "timezone", SafeStrModifier, "", 0, 0)                 \
    S(apikey, "apikey", StrModifier, "", 0, 0)                         \
    S(created, "created", SafeStrModifier, "", 0, 0)                   \
    S(groups, "groups", SafeStrModifier, "", 0, 0)                     \
    B(quillon, "quillon", false)                                       \
    S(options, "options", StrModifier, "", 0, 0)                       \
    B(protected_, "protected", false)                                  \
    I(failedlogin, "failedlogin", 0, 0, 0)                             \
    B(forcepassword, "forcepassword", false)                           \
    S(passwordchanged, "passwordchanged", SafeStrModifier, "", 0, 0)   \
    S(pincode, "pincode", NumberStrModifier, "", 0, 0)                 \
    S(pinchanged, "pinchanged", SafeStrModifier, "", 0, 0)             \
    S(webtheme, "webtheme", SafeStrModifier, "", 0, 0)                 \
    S(webstyle, "webstyle", SafeStrModifier, "", 0, 0)

class PLUser : public MongoDBBase {
public:
    CFG_MEMBERS(PLUSER_TABLE)
    CFG_FIELDS_METHOD(PLUSER_TABLE)
    std::string userId;  // "_id" of the user read; empty when none was read

    // Reads the user. A user that was not found has the defaults; with an empty name or no
    // connection the fields are not even declared (empty).
    explicit PLUser(const std::string& name);
    ~PLUser() override = default;

    void Init() override;
    bool SetField(const std::string& key, const std::string& text) override;

    // 0 read; -47 not found or failed; -50 empty name or no connection.
    int32_t ReadByName(const std::string& name, std::string& error);
};

}  // namespace DBACCESS
