/*
 * Reads a hospitality server record from "hostel" by its decimal number. Decoding sends the
 * "language", "maid" and "phone" arrays and the "pmslink", "override" and "reports" subdocuments
 * to their own members, "_id" to serverId, and other keys to the field table; Init empties or
 * resets those members before each query. lastError carries the last failure text from one read to
 * the next.
 */
#include "dbaccess/plhostel.h"

#include "foundation/tracelog.h"

namespace DBACCESS {

PLHostel::PLHostel() : MongoDBBase("hostel") { PLHostel::Init(); }

void PLHostel::Init() {
    CFG_DECLARE(PLHOSTEL_TABLE)
    languages.entries.clear();
    maidCodes.entries.clear();
    phoneCodes.entries.clear();
    pmsLink.Init();
    reports.Init();
    overrides.Init();
}

bool PLHostel::SetArray(const std::string& name, Poco::MongoDB::Array::Ptr array) {
    // Arrays and subdocuments under any other name are not loaded, and both handlers always answer
    // false.
    if (name == "language")
        languages.FromArray(array);
    else if (name == "maid")
        maidCodes.FromArray(array);
    else if (name == "phone")
        phoneCodes.FromArray(array);
    return false;
}

bool PLHostel::SetDocument(const std::string& name, Poco::MongoDB::Document::Ptr document) {
    if (name == "pmslink")
        pmsLink.LoadSubDocument(document);
    else if (name == "override")
        overrides.LoadSubDocument(document);
    else if (name == "reports")
        reports.LoadSubDocument(document);
    return false;
}

bool PLHostel::SetField(const std::string& name, const std::string& text) {
    if (name == "_id") {
        serverId = text;
        idRead_ = !text.empty();
        return false;
    }
    return Fields().SetField(name, text);
}

int32_t PLHostel::ReadServer(int32_t serverNumber, std::string& error) {
    // Numbers below 1 fail without a query: 0 gives "Hospitality server 0 does not exist."
    if (serverNumber < 1) {
        lastRead = ReadOutcome::Missing;
        lastError = "Hospitality server " + std::to_string(serverNumber) + " does not exist.";
        error = lastError;
        return DB_NOT_FOUND;
    }
    return Read(std::to_string(serverNumber), error);
}

int32_t PLHostel::Read(const std::string& id, std::string& error) {
    static const char* const kFunction = "DBACCESS::PLHostel::Read";
    if (StartRead(id.empty()) != DB_OK) {
        lastError = "Could not connect to database";
        LogDBError(kFunction, __LINE__, lastError);
        error = lastError;
        return DB_NO_CONNECTION;
    }
    // Reset so that only an "_id" with text decoded by this query counts as found.
    idRead_ = false;
    Poco::MongoDB::Document filter;
    filter.add("_id", id);
    const std::string before = lastError;
    const std::string serverBefore = serverId;
    std::string readError;
    // Runs Init, then the query; a driver exception is logged and gives -47 with its text, and
    // so does a document that cannot be decoded (which leaves the server id as it was).
    const int32_t result = ReadOne(filter, readError, kFunction, __LINE__);
    if (undecodable) serverId = serverBefore;
    // Success needs both a good query and that key, so a document without "_id" ends as not found.
    if (result == DB_OK && idRead_) {
        lastError.clear();
        error.clear();
        return DB_OK;
    }
    FinishRead(result, false);
    // Not found keeps the earlier error text; a failure has put its own there.
    if (readError.empty()) lastError = before;
    error = lastError;
    return DB_NOT_FOUND;
}

}  // namespace DBACCESS
