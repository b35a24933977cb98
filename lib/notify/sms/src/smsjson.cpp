/*
 * Shared JSON helpers of the SMS senders. JsonObject insists that a parsed value is a non-null
 * JSON object and throws Poco::BadCastException otherwise. LogParseFailure writes a failure's
 * message to the error trace, made printable and masked.
 */
#include "smsjson.h"

#include <string>

#include <Poco/Exception.h>

#include "foundation/mask.h"
#include "foundation/tracelog.h"
#include "notify/httppost.h"

namespace LIBSMS {

Poco::JSON::Object::Ptr JsonObject(const Poco::Dynamic::Var& value) {
    if (value.type() != typeid(Poco::JSON::Object::Ptr)) throw Poco::BadCastException("Not a JSON object");
    Poco::JSON::Object::Ptr object = value.extract<Poco::JSON::Object::Ptr>();
    if (object.isNull()) throw Poco::BadCastException("Not a JSON object");
    return object;
}

void LogParseFailure(const char* function, int line, const std::exception& failure) {
    const auto* poco = dynamic_cast<const Poco::Exception*>(&failure);
    // A Poco exception's message is preferred to what(), and displayText is used when that message
    // is empty.
    std::string text = poco ? poco->message() : std::string(failure.what());
    if (text.empty() && poco) text = poco->displayText();
    TraceLogF(PLUTIL::kDefaultModule, PLUTIL::kTraceError, "%s(%d) %s", function, line,
              PLUTIL::MaskSecrets(NOTIFY::Printable(text)).c_str());
}

}  // namespace LIBSMS
