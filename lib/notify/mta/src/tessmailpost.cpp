/*
 * Keeps one e-mail task for the TessMail sender as extra fields on top of the shared task fields
 * of TaskDB. Init resets both sets of fields, SetField fills them from stored text, and Write
 * saves only the fields that were changed. Queue is the usual way in: it fills a new task, sets
 * its expiry, writes it and returns Write's result. The queue semaphore is released only after a
 * write that returns 0.
 */
#include "libmta/tessmailpost.h"

namespace PELMORA {
namespace LIBMTA {

const char* const kTessMailSemaphore = "TESSMAIL_SEND_QUEUE";

using DBACCESS::BaseStrVar;
using DBACCESS::SafeStrModifier;

// The qualified call makes the constructor run this class's Init, which also runs TaskDB::Init.
TessMailPost::TessMailPost() : TaskDB("taskstessmail") { TessMailPost::Init(); }

void TessMailPost::Init() {
    TaskDB::Init();
    alertsource = BaseStrVar<SafeStrModifier>("alertsource", "", SafeStrModifier());
    alertreason = BaseStrVar<SafeStrModifier>("alertreason", "", SafeStrModifier());
    alertdata = BaseStrVar<SafeStrModifier>("alertdata", "", SafeStrModifier());
    autodelete = DBACCESS::ValueVar<bool>("autodelete", false, false, false);
    sendermailbox = BaseStrVar<SafeStrModifier>("sendermailbox", "", SafeStrModifier());
    remotemailbox = BaseStrVar<SafeStrModifier>("remotemailbox", "", SafeStrModifier());
    emailaddress = BaseStrVar<SafeStrModifier>("emailaddress", "", SafeStrModifier());
    filepath = BaseStrVar<SafeStrModifier>("filepath", "", SafeStrModifier());
    mifpath = BaseStrVar<SafeStrModifier>("mifpath", "", SafeStrModifier());
    subject = BaseStrVar<SafeStrModifier>("subject", "", SafeStrModifier());
    bodypath = BaseStrVar<DBACCESS::StrModifier>("bodypath", "", DBACCESS::StrModifier());
}

bool TessMailPost::SetField(const std::string& key, const std::string& text) {
    // OwnFields().SetField returns false once it has taken the key, so false means the field was
    // set. Only keys it does not know are passed on to TaskDB.
    if (!OwnFields().SetField(key, text)) return false;
    return TaskDB::SetField(key, text);
}

int TessMailPost::Write(std::string& error) {
    // Modified own fields as stored texts, unchanged (the body keeps its line ends); the flag as "0"/"1".
    DBACCESS::TaskTextFields texts;
    auto put = [&texts](const auto& field) {
        if (field.modified) texts[field.key] = field.value;
    };
    if (autodelete.modified) texts[autodelete.key] = autodelete.value ? "1" : "0";
    put(alertsource);
    put(alertreason);
    put(alertdata);
    put(sendermailbox);
    put(remotemailbox);
    put(emailaddress);
    put(filepath);
    put(mifpath);
    put(subject);
    put(bodypath);
    const int result = RealWrite(error, texts);
    // If the write fails, the semaphore is not released, so the sender is never woken for a task
    // that was not stored.
    if (result == 0) DBACCESS::SignalTaskQueue(kTessMailSemaphore);
    return result;
}

int TessMailPost::Queue(const std::string& mailbox, const std::string& emailAddress, const std::string& subjectText,
                        const std::string& body, const std::string& filePath, std::string& error) {
    TessMailPost task;
    task.autodelete.Set(false);
    task.tasktype.Set(6);
    task.priority.Set(1000);
    task.mailbox = mailbox;
    task.emailaddress = emailAddress;
    // Empty texts are not set, so they stay unmodified and Write leaves them out. An empty
    // filePath is why the stored "filepath" comes back as "<missing>".
    if (!body.empty()) task.bodypath = body;
    if (!filePath.empty()) task.filepath = filePath;
    if (!subjectText.empty()) task.subject = subjectText;
    task.SetDefaultExpire();
    return task.Write(error);
}

// Throws away the error text and keeps only the result code.
int TessMailPost::Queue(const std::string& mailbox, const std::string& emailAddress, const std::string& subjectText,
                        const std::string& body, const std::string& filePath) {
    std::string error;
    return Queue(mailbox, emailAddress, subjectText, body, filePath, error);
}

}  // namespace LIBMTA
}  // namespace PELMORA
