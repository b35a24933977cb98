// Creating mailboxes in memory from the templates of the data folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbaccess/plmailbox.h"
#include "foundation/helpers.h"
#include "mailbox_testutil.h"
#include "platform/files.h"

using namespace DBACCESS;
using MAILBOXTEST::MailboxDb;

namespace {

// Source folder of the shipped templates. SetUp copies three of them into each test's data folder.
const std::string kShipped = std::string(CORVEL_SOURCE_DIR) + "/data/TEMPLATES";

class MailboxCreate : public MailboxDb {
protected:
    // The base SetUp runs first. The ASSERTs end the test at once if the TEMPLATES folder or any
    // copy cannot be made, so later checks never run against missing templates.
    void SetUp() override {
        MailboxDb::SetUp();
        // The shipped templates, as the demo data folder gets them.
        ASSERT_TRUE(PLATFORM::CreateDirectories(DataFile("TEMPLATES")));
        for (const std::string f : {"user.mbx.json", "auto_attendant.mbx.json", "guest.mbx.json"})
            ASSERT_TRUE(PLATFORM::CopyFile(kShipped + "/" + f, DataFile("TEMPLATES/" + f))) << f;
    }
    bool Folder(const std::string& relative) const { return PLATFORM::DirectoryExists(DataFile(relative)); }
    // Template creates the file's parent folder and then writes the JSON. Every caller passes a
    // path with at least one '/'.
    void Template(const std::string& relative, const std::string& json) {
        PLATFORM::CreateDirectories(DataFile(relative.substr(0, relative.rfind('/'))));
        ASSERT_TRUE(PLATFORM::WriteFileAtomic(DataFile(relative), json));
    }
};

// Returns the definitions in the order the entries container iterates them, one per held address.
std::vector<std::string> Definitions(const PLAddressIndex& list) {
    std::vector<std::string> out;
    for (const auto& e : list.entries) out.push_back(e.second.definition.value);
    return out;
}

}  // namespace

// Row i uses number 7400+i, so the type -1 row gets 7407. The rows check that Create fills each
// type's defaults, makes the messages and schedevents folders, and stores nothing. A blank
// description means no shipped template was read for that type.
TEST_F(MailboxCreate, EachTypeGetsItsTemplateAndSettings) {
    struct Case {
        int32_t type;
        const char* sdafile;
        const char* cosname;
        const char* firstDisplay;
        bool directory;
        bool callblocking;
        const char* description;  // from the template; empty: none read
    };
    const std::vector<Case> cases = {
        {0, "standard", "standard", "User 7400", true, false, "Staff mailbox"},
        {1, "default", "system", "System 7401", false, false, "Main auto attendant"},
        {2, "standard", "standard", "Networking 7402", false, false, ""},
        {3, "standard", "standard", "List 7403", false, false, ""},
        {4, "standard", "standard", "QA 7404", false, false, ""},
        {5, "standard", "guest", "Room 7405", false, false, "Guest room"},
        {6, "standard", "standard", "Group 7406", true, true, ""},
        {-1, "standard", "", "", false, false, ""},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string number = std::to_string(7400 + i);
        SCOPED_TRACE(number);
        PLMailbox m;
        ASSERT_EQ(m.Create(number, c.type), 0);
        EXPECT_EQ(m.number.value, number);
        EXPECT_EQ(m.type.value, c.type);
        EXPECT_EQ(m.sdafile.value, c.sdafile);
        EXPECT_EQ(m.cosname.value, c.cosname);
        EXPECT_EQ(m.name.first_display.value, c.firstDisplay);
        EXPECT_EQ(m.directory.value, c.directory);
        EXPECT_EQ(m.callblocking.value, c.callblocking);
        EXPECT_EQ(m.description.value, c.description);
        EXPECT_EQ(m.password.value, "4786");
        EXPECT_EQ(Definitions(m.extension), std::vector<std::string>{number});
        EXPECT_EQ(Definitions(m.mwi), std::vector<std::string>{number});
        // The created stamp has 17 characters and equals updated, so both times come from one
        // clock reading.
        EXPECT_EQ(m.created.value.size(), 17u);
        EXPECT_EQ(m.created.value, m.updated.value);
        EXPECT_TRUE(m.number.readOnly && m.type.readOnly && m.created.readOnly && m.updated.readOnly);
        EXPECT_TRUE(m.description.modified && m.tutorial.modified && m.name.title.modified &&
                    m.room.vip.modified);
        // Only type 5 gets a room id, and it is the number itself.
        EXPECT_EQ(m.room.roomid.value, c.type == 5 ? number : "");
        EXPECT_TRUE(Folder("VMUSER/" + number + "/messages"));
        EXPECT_TRUE(Folder("VMUSER/" + number + "/schedevents"));
        EXPECT_TRUE(StoredMailbox(number).isNull()) << "nothing is written";
    }
}

TEST_F(MailboxCreate, ShippedTemplatesFillTheirLists) {
    PLMailbox guest;
    // -96 is returned here because 7101 already has a record. The same object is then reused for a
    // successful Create.
    ASSERT_EQ(guest.Create("7101", 5), -96) << "7101 exists";
    ASSERT_EQ(guest.Create("7120", 5), 0);
    // The two folders, the room status and restriction, the kept custominfo key and the cleared
    // tutorial all come from the shipped guest template.
    EXPECT_EQ(guest.folders.entries.size(), 2u);
    EXPECT_EQ(guest.room.status.value, 1);
    EXPECT_EQ(guest.room.restrict.value, "local");
    EXPECT_EQ(guest.custominfo.keptFields.at("keystatus").GetValue(), "0");
    EXPECT_FALSE(guest.tutorial.value);

    PLMailbox aa;
    ASSERT_EQ(aa.Create("7121", 1), 0);
    EXPECT_EQ(aa.prompts.entries.size(), 3u);
    EXPECT_EQ(aa.script.value, "main_menu");
    EXPECT_TRUE(aa.systemmailbox.value);
}

// The loop spins until the formatted clock differs from the stamp. If Write took a new time, its
// stored created and updated values would then differ from stamp, so equality shows Write keeps
// the times Create set.
TEST_F(MailboxCreate, WriteAfterCreateKeepsTheCreationTime) {
    PLMailbox m;
    ASSERT_EQ(m.Create("7130", 5), 0);
    const std::string stamp = m.created.value;
    while (PLUTIL::FormatFileTime(PLUTIL::GetLocalFileTime(), "%Y%m%d%H%M%S%s") == stamp) {
    }
    std::string error;
    ASSERT_EQ(m.Write(error), 0) << error;
    Poco::MongoDB::Document::Ptr stored = StoredMailbox("7130");
    ASSERT_FALSE(stored.isNull());
    EXPECT_EQ(stored->get<std::string>("created"), stamp);
    EXPECT_EQ(stored->get<std::string>("updated"), stamp);
    // Write stores the room id and first display derived from the number, plus the template's two
    // folders.
    EXPECT_EQ(stored->get<Poco::MongoDB::Document::Ptr>("room")->get<std::string>("roomid"), "7130");
    EXPECT_EQ(stored->get<Poco::MongoDB::Document::Ptr>("name")->get<std::string>("first_display"), "Room 7130");
    EXPECT_EQ(stored->get<Poco::MongoDB::Array::Ptr>("folders")->size(), 2u);
}

TEST_F(MailboxCreate, ExistingNumberIsRefusedAndRecordUntouched) {
    // Constructing with "200" loads that record ("Front desk"). Create on the loaded object
    // refuses the number, keeps the loaded fields and makes no folder.
    PLMailbox m("200");
    ASSERT_EQ(m.Create("200", 0), -96);
    EXPECT_EQ(m.description.value, "Front desk");
    EXPECT_FALSE(Folder("VMUSER/200"));
}

// The number passes the number filter before the existence test. "12a" becomes "12", which exists,
// so it is refused and no folder is made under either name. "13a" becomes "13" for the number,
// addresses, display name and folders, but not for the room id. "abc" and "" filter to nothing and
// are refused with the same code, leaving the object's fields as they were.
TEST_F(MailboxCreate, NumberIsFilteredBeforeItIsTested) {
    // "12a" is mailbox 12: it is tested, stored and given folders as 12.
    Insert("mailbox", R"({"_id": "12", "type": 0, "description": "existing"})");
    PLMailbox m;
    EXPECT_EQ(m.Create("12a", 5), -96);
    EXPECT_FALSE(Folder("VMUSER/12a"));

    PLMailbox fresh;
    ASSERT_EQ(fresh.Create("13a", 5), 0);
    EXPECT_EQ(fresh.number.value, "13");
    EXPECT_EQ(fresh.name.first_display.value, "Room 13");
    EXPECT_EQ(fresh.room.roomid.value, "13a") << "the PMS room id is the number as given";
    EXPECT_EQ(Definitions(fresh.extension), std::vector<std::string>{"13"});
    EXPECT_TRUE(Folder("VMUSER/13/messages"));
    EXPECT_FALSE(Folder("VMUSER/13a"));
    std::string error;
    ASSERT_EQ(fresh.Write(error), 0) << error;
    EXPECT_FALSE(StoredMailbox("13").isNull());
    // Writing mailbox 13 leaves the existing record 12 as it was.
    EXPECT_EQ(StoredMailbox("12")->get<std::string>("description"), "existing");

    PLMailbox none;
    none.description = "kept";
    EXPECT_EQ(none.Create("abc", 5), -96);
    EXPECT_EQ(none.Create("", 0), -96);
    EXPECT_EQ(none.description.value, "kept");
}

// A readable mailbox template's type replaces the requested one (5 becomes 0). An empty or
// unparsable template, one for another collection, or a missing file is skipped. The mailbox then
// keeps the requested type, an empty description and guest's cosname.
TEST_F(MailboxCreate, TemplateTypeWinsAndBadTemplatesLeaveDefaults) {
    Template("TEMPLATES/guest.mbx.json",
             R"({"configdetail": {"collection": "mailbox"}, "type": 0, "description": "odd"})");
    PLMailbox m;
    ASSERT_EQ(m.Create("7140", 5), 0);
    EXPECT_EQ(m.type.value, 0);
    EXPECT_EQ(m.description.value, "odd");

    for (const char* bad : {"", "not json", R"({"configdetail": {"collection": "tenant"}, "description": "x"})"}) {
        Template("TEMPLATES/guest.mbx.json", bad);
        PLMailbox d;
        ASSERT_EQ(d.Create("7141", 5), 0) << bad;
        EXPECT_EQ(d.type.value, 5);
        EXPECT_EQ(d.description.value, "");
        EXPECT_EQ(d.cosname.value, "guest");
    }
    PLATFORM::DeleteFile(DataFile("TEMPLATES/guest.mbx.json"));
    PLMailbox missing;
    ASSERT_EQ(missing.Create("7142", 5), 0);
    EXPECT_EQ(missing.type.value, 5);
}

TEST_F(MailboxCreate, CreateFromTemplatePrefersCustomAndRefusesPathsInNames) {
    Template("TEMPLATES/suite.mbx.json", R"({"configdetail": {"collection": "mailbox"}, "type": 5,
                                             "description": "shipped suite"})");
    Template("TEMPLATES/CUSTOM/suite.mbx.json", R"({"configdetail": {"collection": "mailbox"}, "type": 5,
                                                    "description": "custom suite"})");
    PLMailbox m;
    // Success returns the template's type. The file in TEMPLATES/CUSTOM is preferred over the
    // shipped file of the same name.
    EXPECT_EQ(m.CreateFromTemplate("7150", "suite.mbx.json"), 5);
    EXPECT_EQ(m.description.value, "custom suite");
    EXPECT_EQ(m.number.value, "7150");
    EXPECT_TRUE(m.number.readOnly);
    EXPECT_TRUE(Folder("VMUSER/7150/messages"));

    PLMailbox shipped;
    EXPECT_EQ(shipped.CreateFromTemplate("7151", "guest.mbx.json"), 5);
    EXPECT_EQ(shipped.description.value, "Guest room");

    // A full path is used as it is.
    Template("elsewhere/x.mbx.json", R"({"configdetail": {"collection": "mailbox"}, "type": 1,
                                         "description": "from a path"})");
    PLMailbox full;
    // A full path to a template outside TEMPLATES is read directly, here in the form given by
    // WindowsForm.
    EXPECT_EQ(full.CreateFromTemplate("7152", MAILBOXTEST::WindowsForm(DataFile("elsewhere/x.mbx.json"))), 1);
    EXPECT_EQ(full.description.value, "from a path");

    // A plain name is one file-name component.
    for (const std::string& name : {std::string("..\\elsewhere\\x.mbx.json"), std::string("../elsewhere/x.mbx.json"),
                                    std::string("CUSTOM/suite.mbx.json"), std::string("..")}) {
        PLMailbox refused;
        EXPECT_EQ(refused.CreateFromTemplate("7153", name), -1) << name;
        EXPECT_TRUE(refused.number.value.empty());
    }
    PLMailbox nul;
    // The length 16 keeps the NUL and the 'x' after the 14-byte name. A check that stopped at the
    // NUL would have seen an acceptable name.
    EXPECT_EQ(nul.CreateFromTemplate("7153", std::string("suite.mbx.json\0x", 16)), -1);

    PLMailbox absent;
    // A missing template returns -1, leaves defaults such as sdafile in place and creates no
    // folders.
    EXPECT_EQ(absent.CreateFromTemplate("7154", "nothing.mbx.json"), -1);
    EXPECT_EQ(absent.sdafile.value, "standard");
    EXPECT_FALSE(Folder("VMUSER/7154"));

    PLMailbox taken;
    EXPECT_EQ(taken.CreateFromTemplate("200", "suite.mbx.json"), -1);
}

// Create's own steps still run after the template. The number's address is appended after the
// template's mwi entry, giving "7290" then "7160", while the template's first display survives
// instead of "Room 7160".
TEST_F(MailboxCreate, CreateFromTemplateKeepsWhatCreateGivesTheMailbox) {
    Template("TEMPLATES/CUSTOM/suite.mbx.json", R"({"configdetail": {"collection": "mailbox"}, "type": 5,
                                                    "description": "custom suite",
                                                    "name": {"first_display": "Suite"},
                                                    "mwi": [{"definition": "7290", "pos": 0}]})");
    PLMailbox m;
    ASSERT_EQ(m.CreateFromTemplate("7160", "suite.mbx.json"), 5);
    EXPECT_EQ(m.description.value, "custom suite");
    EXPECT_EQ(m.name.first_display.value, "Suite");
    // The number's own addresses come after whatever the template holds.
    EXPECT_EQ(Definitions(m.extension), std::vector<std::string>{"7160"});
    EXPECT_EQ(Definitions(m.mwi), (std::vector<std::string>{"7290", "7160"}));
    EXPECT_EQ(m.created.value.size(), 17u);
    EXPECT_EQ(m.created.value, m.updated.value);
    EXPECT_TRUE(m.number.readOnly && m.type.readOnly && m.created.readOnly && m.updated.readOnly);
    EXPECT_TRUE(m.description.modified && m.tutorial.modified && m.name.title.modified && m.room.vip.modified);
}
