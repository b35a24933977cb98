// The TessMail task and the e-mail channel of an alert: the stored task, the queue signal and the
// report, also when the task cannot be stored.
#include <gtest/gtest.h>

#include "eas_common.h"
#include "foundation/tagtextmessage.h"
#include "libeas/easnotification.h"
#include "libmta/tessmailpost.h"

namespace {

using eastest::AlertTest;
using PELMORA::LIBEAS::EASNotificationData;
using PELMORA::LIBMTA::TessMailPost;

// Uses the same hotel test bed and raw client as the alert tests.
class TessMailTest : public AlertTest {};

TEST_F(TessMailTest, QueueStoresOneTaskAndWakesTheSender) {
    // The text holds encoded CR/LF entities and ends in a real CR/LF. This shows what the subject
    // and the body each keep.
    const std::string text = "?id=2031&4017=a&#13;&#10;b\r\n";
    ASSERT_EQ(TessMailPost::Queue("", "desk@hotel.example", text, text, ""), 0);
    const auto tasks = bed.stored("taskstessmail");
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(Field(tasks[0], "tasktype"), "6");
    EXPECT_EQ(Field(tasks[0], "priority"), "1000");
    EXPECT_EQ(Field(tasks[0], "mailbox"), "");
    EXPECT_EQ(Field(tasks[0], "emailaddress"), "desk@hotel.example");
    // The subject loses the trailing CR/LF, while the body keeps it.
    EXPECT_EQ(Field(tasks[0], "subject"), "?id=2031&4017=a&#13;&#10;b");
    EXPECT_EQ(Field(tasks[0], "bodypath"), text);
    EXPECT_EQ(Field(tasks[0], "autodelete"), "<missing>");
    EXPECT_EQ(Field(tasks[0], "filepath"), "<missing>");
    // The expiry set by Queue is stored as a 17-character text.
    EXPECT_EQ(Field(tasks[0], "expire").size(), 17u);
    EXPECT_EQ(bed.signals("TESSMAIL_SEND_QUEUE"), 1);

    // The record loads its own fields back.
    TessMailPost loaded;
    // False means the record took the field, whether it is an own field like "subject" or a shared
    // one like "priority". An unknown key returns true.
    EXPECT_FALSE(loaded.SetField("subject", "s"));
    EXPECT_FALSE(loaded.SetField("priority", "7"));
    EXPECT_TRUE(loaded.SetField("unknown", "x"));
    EXPECT_EQ(loaded.subject.value, "s");
    // A loaded value is not marked modified, so writing it again would leave it out.
    EXPECT_FALSE(loaded.subject.modified);
    EXPECT_EQ(loaded.priority.value, 7);
}

TEST_F(TessMailTest, AFailedWriteIsReportedAndNotSignalled) {
    raw_->FailCommandWith("insert", 2, 1);
    std::string error;
    // A failed insert gives -46 with its error text. Write signals only on 0, so no sender is
    // woken.
    EXPECT_EQ(TessMailPost::Queue("", "desk@hotel.example", "s", "b", "", error), -46);
    EXPECT_NE(error, "");
    EXPECT_TRUE(bed.stored("taskstessmail").empty());
    EXPECT_EQ(bed.signals("TESSMAIL_SEND_QUEUE"), 0);
}

TEST_F(TessMailTest, EmailChannelBodiesAndReports) {
    struct Case {
        const char* name;
        const char* extension;
        const char* dialed;
        bool mailboxTags;
        // In the body, line breaks appear as encoded entities, not as raw CR/LF.
        const char* body;  // as the task's bodypath holds tag 4017
    };
    const Case cases[] = {
        {"room", "1202", "911", true, "&#13;&#10;Guest: Ada Lind&#13;&#10;Room: Occupied&#13;&#10;Extension: 1202"
                                      "&#13;&#10;Number dialed: 911"},
        {"other mailbox", "1000", "", true, "&#13;&#10;Mailbox: Front Desk&#13;&#10;Extension: 1000"},
        {"no mailbox", "4444", "", false, "&#13;&#10;Extension: 4444"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bed.removeAll("taskstessmail");
        bed.removeAll("reporteas");
        EASNotificationData alert;
        alert.emailAddress = std::string("desk@hotel.example");
        alert.callerExtension = std::string(c.extension);
        alert.emergencyNumber = std::string("911");
        alert.numberDialed = std::string(c.dialed);
        alert.source = std::string("Via RoomSeed");
        EXPECT_TRUE(alert.PostEmail(1077));

        const auto tasks = bed.stored("taskstessmail");
        ASSERT_EQ(tasks.size(), 1u);
        PLUTIL::TagTextMessage sent(Field(tasks[0], "bodypath"));
        EXPECT_EQ(sent.GetMessageType(), 2031);
        // Tag 4042 is present only when the caller's mailbox was found. Extension 4444 has no
        // mailbox.
        EXPECT_EQ(sent.GetTags().count(4042), c.mailboxTags ? 1u : 0u);
        EXPECT_EQ(sent.GetTags().count(4036), 1u);
        EXPECT_NE(Field(tasks[0], "bodypath").find(std::string("4017=") + c.body), std::string::npos)
            << Field(tasks[0], "bodypath");
        // The subject never carries a raw CR.
        EXPECT_EQ(Field(tasks[0], "subject").find('\r'), std::string::npos);

        const auto reports = Reports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(Field(reports[0], "result"), "2");
        EXPECT_EQ(Field(reports[0], "detail"), "Email alert sent to desk@hotel.example");
        // The report names the mailbox only when the lookup found one.
        EXPECT_EQ(Field(reports[0], "mailbox"), c.mailboxTags ? c.extension : "");
    }
    EXPECT_NE(bed.traceNow().find("PELMORA::LIBEAS::EASNotificationData::PostEmail(190) Via RoomSeed Posting alert to "
                                  "desk@hotel.example"),
              std::string::npos);
}

TEST_F(TessMailTest, EmailChannelReportsATaskThatWasNotStored) {
    EASNotificationData alert;
    alert.emailAddress = std::string("desk@hotel.example");
    alert.callerExtension = std::string("1000");
    alert.FindMailbox();
    raw_->FailCommandWith("insert", 2, 1);  // the task's insert
    // The task is not stored, yet PostEmail returns true, because the error goes into the report.
    // No signal is raised.
    EXPECT_TRUE(alert.PostEmail(1077));
    EXPECT_TRUE(bed.stored("taskstessmail").empty());
    EXPECT_EQ(bed.signals("TESSMAIL_SEND_QUEUE"), 0);
    const auto reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(Field(reports[0], "detail").rfind("Error creating email alert to desk@hotel.example, error ", 0), 0u)
        << Field(reports[0], "detail");
}

}  // namespace
