#pragma once
// A task for the TessMail sender (collection "taskstessmail"): one e-mail to send. A stored task
// wakes the sender through the semaphore "TESSMAIL_SEND_QUEUE".
#include <string>

#include "dbaccess/fieldlist.h"
#include "dbaccess/fields.h"
#include "dbaccess/tasks.h"

namespace PELMORA {
namespace LIBMTA {

// The TessMail sender's queue semaphore.
extern const char* const kTessMailSemaphore;  // "TESSMAIL_SEND_QUEUE"

class TessMailPost : public DBACCESS::TaskDB {
public:
    DBACCESS::BaseStrVar<DBACCESS::SafeStrModifier> alertsource;
    DBACCESS::BaseStrVar<DBACCESS::SafeStrModifier> alertreason;
    DBACCESS::BaseStrVar<DBACCESS::SafeStrModifier> alertdata;
    DBACCESS::BaseStrVar<DBACCESS::SafeStrModifier> sendermailbox;
    DBACCESS::BaseStrVar<DBACCESS::SafeStrModifier> remotemailbox;
    DBACCESS::BaseStrVar<DBACCESS::SafeStrModifier> emailaddress;
    DBACCESS::BaseStrVar<DBACCESS::SafeStrModifier> filepath;
    DBACCESS::BaseStrVar<DBACCESS::SafeStrModifier> mifpath;
    DBACCESS::BaseStrVar<DBACCESS::SafeStrModifier> subject;
    DBACCESS::BaseStrVar<DBACCESS::StrModifier> bodypath;  // any character
    DBACCESS::ValueVar<bool> autodelete;

    TessMailPost();
    TessMailPost(const TessMailPost&) = default;
    TessMailPost& operator=(const TessMailPost&) = default;
    ~TessMailPost() override = default;

    // The shared task fields, then the own ones at their defaults.
    void Init() override;
    bool SetField(const std::string& key, const std::string& text) override;
    // Stores the task with its modified own fields; after a good write releases the queue
    // semaphore when it exists. The result of TaskDB::RealWrite (0, -46, -50).
    int Write(std::string& error) override;

    // Builds, stores and signals one task (type 6, priority 1000, expiring in an hour). The
    // result of Write, its error text in error.
    static int Queue(const std::string& mailbox, const std::string& emailAddress, const std::string& subjectText,
                     const std::string& body, const std::string& filePath, std::string& error);
    static int Queue(const std::string& mailbox, const std::string& emailAddress, const std::string& subjectText,
                     const std::string& body, const std::string& filePath);

private:
    DBACCESS::FieldList OwnFields() {
        return {alertsource, alertreason, alertdata, autodelete, sendermailbox, remotemailbox,
                emailaddress, filepath, mifpath, subject, bodypath};
    }
};

}  // namespace LIBMTA
}  // namespace PELMORA
