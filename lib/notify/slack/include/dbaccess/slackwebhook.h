#pragma once
// A Slack incoming webhook of the product's database (collection "slackwebhook"): its URL and
// optional channel and user name. Only read here; the URL is a secret and never reaches a trace line.
#include <string>

#include "dbaccess/fieldlist.h"
#include "dbaccess/mongodbbase.h"

namespace DBACCESS {

class SlackWebhook : public MongoDBBase {
public:
    BaseStrVar<SafeStrModifier> description;
    BaseStrVar<SafeStrModifier> channel;   // used only when it begins with "#"
    BaseStrVar<SafeStrModifier> username;
    BaseStrVar<SafeStrModifier> url;

    SlackWebhook();
    ~SlackWebhook() override = default;

    FieldList Fields() { return {description, channel, username, url}; }
    void Init() override;
    bool SetField(const std::string& key, const std::string& text) override;

    // 0 read; -47 not found or the database client failed (its text in error, logged);
    // -50 empty id or no connection.
    int Read(const std::string& id, std::string& error);
};

}  // namespace DBACCESS
