#pragma once
// Shared set-up of the mailbox record tests: a data folder and registry of the test's own and
// the database stand-in loaded with the mailbox fixtures, plus raw access to the stored
// documents (read and written without the records under test).
#include <bson/bson.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <Poco/MongoDB/Document.h>

#include "dbaccess/bsonconvert.h"
#include "testsupport/doc_json.h"
#include "dbaccess/mongodbaccess.h"
#include "testsupport/minimongod_fixture.h"
#include "testsupport/registry_fixture.h"
#include "testsupport/tempdir.h"

namespace MAILBOXTEST {

// A BSON document from relaxed Extended JSON.
inline Poco::MongoDB::Document::Ptr Doc(const std::string& json) {
    return TESTSUPPORT::DocFromJson(json);
}

// "C:" and the native path with backslashes: the code's own form of a full path.
inline std::string WindowsForm(const std::string& native) {
    std::string s = "C:" + native;
    for (char& c : s)
        if (c == '/') c = '\\';
    return s;
}

class MailboxDb : public ::testing::Test {
protected:
    TESTSUPPORT::TempRegistry registry;
    TESTSUPPORT::TempDir data{"mbxdata"};
    std::unique_ptr<TESTSUPPORT::MiniMongod> server;

    void SetUp() override {
        registry.setDataLocation(data.path());
        TESTSUPPORT::MiniMongod::Options o;
        o.fixtures = {std::string(CORVEL_SOURCE_DIR) + "/lib/dbaccess/tests/mailbox_fixtures/mailboxes.json"};
        server = std::make_unique<TESTSUPPORT::MiniMongod>(o);
    }

    DBACCESS::MongoConnection& Raw() {
        if (!raw_) raw_ = std::make_unique<DBACCESS::MongoConnection>(server->address());
        return *raw_;
    }
    // The stored documents that match the filter (JSON).
    std::vector<Poco::MongoDB::Document::Ptr> Stored(const std::string& collection, const std::string& filter) {
        std::vector<Poco::MongoDB::Document::Ptr> docs;
        Raw().Find("corvel", collection, *Doc(filter), DBACCESS::FindOptions(),
                   [&](const Poco::MongoDB::Document::Ptr& d) { docs.push_back(d); });
        return docs;
    }
    // The stored mailbox of that number; null when there is none.
    Poco::MongoDB::Document::Ptr StoredMailbox(const std::string& number) {
        auto docs = Stored("mailbox", "{\"_id\": \"" + number + "\"}");
        return docs.empty() ? Poco::MongoDB::Document::Ptr() : docs.front();
    }
    void Insert(const std::string& collection, const std::string& json) {
        DBACCESS::WriteResult r = Raw().Insert("corvel", collection, *Doc(json));
        ASSERT_TRUE(r.error.empty()) << r.error;
    }
    // A folder of the data folder (native form).
    std::string DataFile(const std::string& relative) const { return data.file(relative); }

private:
    std::unique_ptr<DBACCESS::MongoConnection> raw_;
};

}  // namespace MAILBOXTEST
