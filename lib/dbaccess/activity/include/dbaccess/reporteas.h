#pragma once
// The report of one delivery attempt of an emergency alert on one channel: a document of the
// collection "reporteas". "result" holds the channel: 1 voice message, 2 e-mail, 4 callout task,
// 5 Slack, 6 SMS (one report per number).
#include <cstdint>
#include <string>

#include "dbaccess/fieldlist.h"
#include "dbaccess/fields.h"
#include "dbaccess/mongodbbase.h"

namespace DBACCESS {

class ReportEASActivityDB : public MongoDBBase {
public:
    ValueVar<int32_t> state;  // 1000 from the constructor
    BaseStrVar<SafeStrModifier> called;
    BaseStrVar<SafeStrModifier> caller;
    BaseStrVar<SafeStrModifier> source;
    ValueVar<int32_t> result;                 // the channel
    BaseStrVar<NumberStrModifier> timestamp;  // at most 60 digits; the time of construction
    BaseStrVar<SafeStrModifier> detail;
    BaseStrVar<SafeStrModifier> mailbox;
    BaseStrVar<SafeStrModifier> name;
    BaseStrVar<StrModifier> raw;  // any character

    ReportEASActivityDB(const std::string& sourceText, const std::string& callerText, const std::string& calledText,
                        int32_t channel, const std::string& detailText);
    ReportEASActivityDB(const ReportEASActivityDB&) = default;
    ReportEASActivityDB& operator=(const ReportEASActivityDB&) = default;
    ~ReportEASActivityDB() override = default;

    // Empties the id, every field back to its default, "timestamp" the time now.
    void Init() override;
    bool SetField(const std::string& key, const std::string& text) override;

    // Insert of a new report (a "timestamp" emptied since construction becomes the time now),
    // upsert by the id of a loaded one: 0; -50 no connection; -46 with the server's or the
    // client's text.
    int Write(std::string& error);

private:
    FieldList Fields();
};

}  // namespace DBACCESS
