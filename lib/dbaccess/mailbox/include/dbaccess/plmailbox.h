#pragma once
// The record of one voice-mail box: a document of the collection "mailbox" whose "_id" is the
// mailbox number. A room (guest) mailbox is a mailbox of type 5 and carries the room sub-record.
#include <cstddef>
#include <cstdint>
#include <string>

#include <Poco/MongoDB/Array.h>
#include <Poco/MongoDB/Document.h>

#include "dbaccess/fields.h"
#include "dbaccess/fieldlist.h"
#include "dbaccess/mongodbbase.h"
#include "dbaccess/mongodbsearch.h"
#include "dbaccess/pladdress.h"
#include "dbaccess/plname.h"
#include "dbaccess/plroom.h"
#include "dbaccess/pltemplate.h"

namespace DBACCESS {

// A mailbox number is digits only and at most this long; a longer one would be stored cut.
constexpr std::size_t kMaxMailboxDigits = 20;

// Mailbox types (the "type" field).
enum MailboxType : int32_t {
    MAILBOX_TYPE_NOT_SET = -1,
    MAILBOX_TYPE_USER = 0,
    MAILBOX_TYPE_SYSTEM = 1,  // auto attendant
    MAILBOX_TYPE_NETWORKING = 2,
    MAILBOX_TYPE_LIST = 3,
    MAILBOX_TYPE_QA = 4,
    MAILBOX_TYPE_ROOM = 5,    // guest room; carries the room sub-record
    MAILBOX_TYPE_GROUP = 6,
};

// The product's default mailbox password: the [Stand-in] setting DefaultMailboxPassword
// ("4786" unless configured). Every user of the default password asks this function.
std::string DefaultMailboxPassword();

// Key names shared with other records and commands.
std::string PromptSpeedFieldName();    // "prompt_speed"
std::string PromptVolumeFieldName();   // "prompt_volume"
std::string RnaGreetingFieldName();    // "rna_greeting"
std::string SdaFileFieldName();        // "sdafile"
std::string SendGroupMsgsFieldName();  // "sendgroupmsgs"
std::string ScriptFieldName();         // "script"
std::string SponsorFieldName();        // "sponsor"
std::string SystemMailboxFieldName();  // "systemmailbox"
std::string TenantIdFieldName();       // "tenantid"
std::string TimezoneFieldName();       // "timezone"
std::string TutorialFieldName();       // "tutorial"
std::string GroupFieldName();          // "group"

// The template file of a mailbox type ("user.mbx.json", "auto_attendant.mbx.json",
// "guest.mbx.json"); empty for types without one.
std::string MailboxTemplateFile(int32_t type);

class PLMailbox : public MongoDBBase {
public:
    PLAddressIndex email;
    PLAddressIndex extension;
    PLAddressIndex mwi;
    PLAddressIndex mailbox;
    PLAddressIndex pager;
    PLAddressIndex phone;
    PLTemplateIndex evt;
    PLTemplateIndex msg;
    PLTemplateIndex ntf;
    PLTemplateIndex crp;
    ValueVar<bool> adminaccess;
    ValueVar<int32_t> assign_how;
    ValueVar<int32_t> blocking_greeting;
    ValueVar<int32_t> busy_greeting;
    ValueVar<bool> callblocking;
    ValueVar<bool> callscreening;
    BaseStrVar<SafeStrModifier> cosname;  // lower-cased
    BaseStrVar<NumberStrModifier> created;
    SubDocument custominfo;
    BaseStrVar<PrintableStrModifier> description;
    ValueVar<bool> directory;
    BaseStrVar<NumberStrModifier> expiry;
    ValueVar<bool> fax_printing;
    PLItemIndex folders;
    ValueVar<int32_t> language;
    ValueVar<bool> lang_selected;
    BaseStrVar<NumberStrModifier> last_assigned;
    BaseStrVar<NumberStrModifier> updated;
    BaseStrVar<NumberStrModifier> lastlogin;
    PLItemIndex lists;
    BaseStrVar<SafeStrModifier> profileid;
    ValueVar<bool> locked;
    ValueVar<int32_t> msg_speed;   // -5..5
    ValueVar<int32_t> msg_volume;  // -5..5
    ValueVar<bool> manage_mailbox;
    ValueVar<bool> manage_messages;
    ValueVar<int32_t> mwi_line;  // 0..2000
    PLName name;
    ValueVar<int32_t> name_recording;
    ValueVar<bool> notify_access;
    ValueVar<int32_t> notify_address;
    BaseStrVar<NumberStrModifier> number;  // "_id", max 20 digits
    BaseStrVar<NumberStrModifier> password;
    PLItemIndex prompts;
    ValueVar<int32_t> prompt_speed;   // -5..5
    ValueVar<int32_t> prompt_volume;  // -5..5
    ValueVar<int32_t> rna_greeting;
    PLRoom room;
    BaseStrVar<SafeStrModifier> script;   // lower-cased
    BaseStrVar<SafeStrModifier> sdafile;  // lower-cased
    BaseStrVar<SafeStrModifier> sponsor;
    ValueVar<bool> systemmailbox;
    BaseStrVar<SafeStrModifier> tenantid;
    ValueVar<bool> sendgroupmsgs;
    ValueVar<int32_t> timezone;
    ValueVar<bool> tutorial;
    ValueVar<int32_t> type;

    PLMailbox();
    // Reads that mailbox; the outcome shows in number (empty when not read) and lastError.
    explicit PLMailbox(const std::string& mailboxNumber);
    PLMailbox(const PLMailbox&) = default;
    PLMailbox& operator=(const PLMailbox&) = default;
    ~PLMailbox() override = default;

    // Every field back to its default, marks cleared; the lists emptied.
    void Init() override;
    bool SetArray(const std::string& key, Poco::MongoDB::Array::Ptr array) override;
    bool SetDocument(const std::string& key, Poco::MongoDB::Document::Ptr document) override;
    bool SetField(const std::string& key, const std::string& text) override;

    // 0 read; 3 "No number specified"; -47 "Mailbox not found"; -50 "Unable to connect".
    // Exceptions of the database client reach the caller.
    int Read(const std::string& mailboxNumber, std::string& error);
    // The same from a document a search gave whole (null: none was found); no query is made.
    int ReadFound(const Poco::MongoDB::Document::Ptr& document, std::string& error);
    // Upsert of the whole mailbox with "$set": 0; 3 "No number specified"; -96 "Invalid type";
    // -50 "Unable to connect"; -46 with the server's or the client's text.
    int Write(std::string& error);
    // The same write only while the stored mailbox still holds its pool keys (type, tenant, pool
    // flag, name, time of assignment, directory flag, time of update) as this record read them,
    // never an insert: matched tells whether it did. A record that was not read writes nothing.
    // The same results.
    int WriteAsRead(bool& matched, std::string& error);
    // Puts the pool keys back as this record read them, only while the stored mailbox holds them
    // as its last WriteAsRead wrote them (or would have: one the database failed may have been
    // made): matched tells whether it did. 0, -46, -50.
    int UndoWrite(bool& matched, std::string& error);
    // Found while the stored mailbox holds the pool keys as the last WriteAsRead of this record
    // wrote them, Missing when it does not (or nothing was written so), Failed when the database
    // failed the read.
    ReadOutcome StillAsWritten();

    // A new mailbox of that type in memory from its template, with the settings of its type,
    // its addresses, stamps and message folders. Nothing is written. 0, or -96 when the number
    // holds no digit or a mailbox with that number exists.
    int Create(const std::string& mailboxNumber, int32_t mailboxType);
    // The same from a named template ("\TEMPLATES\CUSTOM" first, then "\TEMPLATES"; a plain name
    // must be one file-name component) or a full path ("X:\..."). The resulting type; -1 when
    // no template was found or the number was refused.
    int32_t CreateFromTemplate(const std::string& mailboxNumber, const std::string& templateName);

private:
    // The pool keys as last read, and as the last WriteAsRead wrote them.
    KeySnapshot read_;
    KeySnapshot written_;

    // Before a read: every field back to its default, no document, no error.
    void StartOver(std::string& error);
    // Decodes what a read found (a document at most) and keeps its pool keys: Read's results.
    int Take(const Poco::MongoDB::Document::Vector& found, std::string& error, const char* function, int line);
    // Write, or WriteAsRead when guarded.
    int WriteWhere(bool guarded, bool& matched, std::string& error);
    FieldList ScalarsBeforeName();
    FieldList ScalarsAfterName();
    void ForgetDocument();
    void MarkScalarsModified();
    void ImportTemplate(const std::string& path, const std::string& mailboxNumber);
    // Create with the template of that path (none when empty).
    int CreateNew(const std::string& mailboxNumber, int32_t mailboxType, const std::string& templatePath);
    void CreateFolders() const;
};

}  // namespace DBACCESS
