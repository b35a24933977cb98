/*
 * Maps the "slackwebhook" database collection onto DBACCESS::SlackWebhook. The constructor names
 * the collection and declares the four text fields, SetField routes a document key to its field,
 * and Read loads one document by id through the shared NOTIFY record reader.
 */
#include "dbaccess/slackwebhook.h"

#include "notify/recordread.h"

namespace DBACCESS {

SlackWebhook::SlackWebhook() : MongoDBBase("slackwebhook") { Init(); }

void SlackWebhook::Init() {
    description = BaseStrVar<SafeStrModifier>("description", "", SafeStrModifier());
    channel = BaseStrVar<SafeStrModifier>("channel", "", SafeStrModifier());
    username = BaseStrVar<SafeStrModifier>("username", "", SafeStrModifier());
    url = BaseStrVar<SafeStrModifier>("url", "", SafeStrModifier());
}

bool SlackWebhook::SetField(const std::string& key, const std::string& text) {
    if (key == "_id") return false;  // the base holds the id
    return Fields().SetField(key, text);
}

int SlackWebhook::Read(const std::string& id, std::string& error) {
    // The function name and the tag 128 form the prefix of the reader's error trace line, as the
    // test's "DBACCESS::SlackWebhook::Read(128) DBError:" line shows.
    return NOTIFY::ReadRecordById(*this, id, error, "DBACCESS::SlackWebhook::Read", 128);
}

}  // namespace DBACCESS
