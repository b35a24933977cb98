#pragma once
// The TessMail settings (voice to e-mail over POP3 and SMTP), read as the "tessmail"
// sub-document of a tenant. The account passwords are held as stored and never logged or shown.
#include <cstdint>
#include <string>

#include "dbaccess/fields.h"
#include "dbaccess/mongodbbase.h"

namespace DBACCESS {

class TessMailConfig : public MongoDBBase {
public:
    ValueVar<bool> enabled;
    BaseStrVar<SafeStrModifier> senderaddress;
    BaseStrVar<SafeStrModifier> sendername;
    ValueVar<bool> popenabled;
    ValueVar<int32_t> popdelay;  // 30..300
    BaseStrVar<SafeStrModifier> popservername;
    ValueVar<int32_t> popport;  // 0..65535
    ValueVar<bool> popssl;
    BaseStrVar<SafeStrModifier> popusername;
    BaseStrVar<SafeStrModifier> poppassword;
    ValueVar<int32_t> smtpdelay;       // 30..300; the default 0 lies below
    ValueVar<int32_t> smtpretries;     // 1..60
    ValueVar<int32_t> smtpretrydealy;  // 5..60; the stored key is spelled so
    ValueVar<bool> smtpanonymous;
    BaseStrVar<SafeStrModifier> smtpservername;
    ValueVar<int32_t> smtpport;  // 0..65535
    ValueVar<bool> smtpssl;
    BaseStrVar<SafeStrModifier> smtpusername;
    BaseStrVar<SafeStrModifier> smtppassword;
    std::string configId;  // "tessmail", or the stored "_id"

    TessMailConfig();
    TessMailConfig(const TessMailConfig&) = default;
    TessMailConfig& operator=(const TessMailConfig&) = default;
    ~TessMailConfig() override = default;

    // Every value back to its default (marks untouched), configId "tessmail".
    void Init() override;
    // "_id" and the nineteen keys are taken; others are kept.
    bool SetField(const std::string& key, const std::string& text) override;
};

}  // namespace DBACCESS
