// The dialog offscreen: start state, enabling rules, and sends through its controls to local servers.
#include "apiprobe_dlg.h"
#include "local_server.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace {

using APIPROBETEST::LocalServer;
using Dlg = CapiprobeDlg;

// Keeps each Attention text instead of showing a window, so a test can count the prompts a send
// raised and read them; SetUp gives it to the dialog.
class RecordingPrompts : public Prompts {
public:
    void Attention(QWidget*, const QString& text) override { texts.push_back(text); }
    std::vector<QString> texts;
};

class DialogTest : public ::testing::Test {
protected:
    // Ignoring SIGPIPE keeps a write to a socket the local server already closed from ending the
    // test process. Qt needs one QApplication before any widget is made. The static argc and argv
    // stay alive as long as it does, which QApplication requires.
    static void SetUpTestSuite()
    {
        std::signal(SIGPIPE, SIG_IGN);
        if (!QApplication::instance()) {
            static int argc = 1;
            static char name[] = "apiprobe_dlg_test";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);  // lives until the process ends
        }
    }

    // Each test gets a new dialog. Limits of 0 s plus 500000 µs, half a second, make the
    // silent-server sends end quickly. show() is needed so that the isVisible checks can pass.
    void SetUp() override
    {
        dlg.reset(new Dlg(&prompts));
        APIPROBE::Timeouts t;
        t.connect = t.send = t.receive = Poco::Timespan(0, 500 * 1000);
        dlg->setTimeouts(t);
        dlg->show();
    }

    QLineEdit* edit(int id) { return dlg->control<QLineEdit>(id); }
    QTableWidget* table(int id) { return dlg->control<QTableWidget>(id); }
    QComboBox* combo(int id) { return dlg->control<QComboBox>(id); }
    QString bodyShown() { return dlg->control<QPlainTextEdit>(Dlg::IDC_RESPONSE_BODY)->toPlainText(); }
    QString status() { return dlg->control<QLabel>(Dlg::IDC_STATUS)->text(); }

    // Types url into the editable URL box and clicks Send. The checks that follow read the result
    // right after click() returns, so they expect the whole exchange to be finished by then.
    void Send(const std::string& url)
    {
        combo(Dlg::IDC_URL)->setEditText(QString::fromStdString(url));
        dlg->control<QPushButton>(Dlg::IDC_SEND)->click();
    }

    // Texts of one table column from top to bottom. Every row must have an item in that column,
    // because item() gives null for an empty cell.
    QStringList Column(int id, int column)
    {
        QStringList out;
        for (int r = 0; r < table(id)->rowCount(); ++r)
            out << table(id)->item(r, column)->text();
        return out;
    }

    RecordingPrompts prompts;
    std::unique_ptr<Dlg> dlg;
};

TEST_F(DialogTest, StartState)
{
    EXPECT_EQ(dlg->windowTitle(), "Pelmora REST API Tester");
    // Every control id the dialog must create; control(id) has to find each one.
    for (int id : {1, 1002, 1004, 1005, 1006, 1008, 1010, 1011, 1012, 1014, 1015, 1016, 1017, 1018, 1019, 1021,
                   1022, 1023, 1024})
        EXPECT_NE(dlg->control(id), nullptr) << id;

    QComboBox* method = combo(Dlg::IDC_METHOD);
    ASSERT_EQ(method->count(), 5);
    EXPECT_EQ(method->itemText(0), "GET");
    EXPECT_EQ(method->itemText(4), "DELETE");
    EXPECT_EQ(method->currentText(), "GET");
    EXPECT_FALSE(dlg->control(Dlg::IDC_REQUEST_BODY)->isEnabled());

    QComboBox* url = combo(Dlg::IDC_URL);
    EXPECT_TRUE(url->isEditable());
    EXPECT_TRUE(url->currentText().isEmpty());
    // The history starts with 31 preset URLs. All of them are on the local port and under /rest/,
    // and they are in ascending case-insensitive order, which the loop checks pair by pair.
    ASSERT_EQ(url->count(), 31);
    for (int i = 0; i < url->count(); ++i) {
        EXPECT_TRUE(url->itemText(i).startsWith("http://127.0.0.1:10022/rest/")) << url->itemText(i).toStdString();
        if (i > 0) {
            EXPECT_LE(QString::compare(url->itemText(i - 1), url->itemText(i), Qt::CaseInsensitive), 0);
        }
    }
    EXPECT_GE(url->findText("http://127.0.0.1:10022/rest/profile?name=System Default"), 0);
    EXPECT_GE(url->findText("http://127.0.0.1:10022/rest/mailbox?type=5&filter=in"), 0);

    QTableWidget* grid = table(Dlg::IDC_HEADER_GRID);
    ASSERT_EQ(grid->rowCount(), 7);
    EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), "Field");
    EXPECT_EQ(grid->horizontalHeaderItem(1)->text(), "Value");
    const char* const start[][2] = {{"Content-Type", "application/x-www-form-urlencoded"},
                                    {"Accept", "application/json"},
                                    {"User-Agent", "APIPROBE/8.0.26 (PL7000 api tester)"}};
    // There are seven header rows and only the first three are filled. The name cell of row 0
    // (Content-Type) is the only cell that can't be edited; every value cell can be.
    for (int r = 0; r < 7; ++r) {
        EXPECT_EQ(grid->item(r, 0)->text(), r < 3 ? start[r][0] : "") << r;
        EXPECT_EQ(grid->item(r, 1)->text(), r < 3 ? start[r][1] : "") << r;
        EXPECT_EQ(bool(grid->item(r, 0)->flags() & Qt::ItemIsEditable), r != 0) << r;
        EXPECT_TRUE(grid->item(r, 1)->flags() & Qt::ItemIsEditable) << r;
    }

    EXPECT_EQ(edit(Dlg::IDC_PASSWORD)->echoMode(), QLineEdit::Password);
    // These controls are shown at start, while the six in the next list are created but hidden.
    for (int id : {1015, 1016, 1019, 1, 1006, 1008, 1010, 1002, 1004, 1005, 1011, 1012, 1017})
        EXPECT_TRUE(dlg->control(id)->isVisible()) << id;
    for (int id : {1014, 1018, 1021, 1022, 1023, 1024})
        EXPECT_TRUE(dlg->control(id)->isHidden()) << id;
    // With the Basic choice checked at start, the API key field and the IDC_QUILLON button are
    // disabled and the user name field is enabled.
    EXPECT_TRUE(dlg->control<QRadioButton>(Dlg::IDC_BASIC)->isChecked());
    EXPECT_FALSE(dlg->control(Dlg::IDC_QUILLON)->isEnabled());
    EXPECT_FALSE(dlg->control(Dlg::IDC_API_KEY)->isEnabled());
    EXPECT_TRUE(dlg->control(Dlg::IDC_USERNAME)->isEnabled());

    QComboBox* version = combo(Dlg::IDC_API_VERSION);
    ASSERT_EQ(version->count(), 2);
    EXPECT_EQ(version->itemText(0), "API Version 1");
    EXPECT_EQ(version->itemData(0).toInt(), 1);
    EXPECT_EQ(version->itemData(1).toInt(), 2);
    EXPECT_EQ(version->currentIndex(), 0);

    EXPECT_EQ(table(Dlg::IDC_COOKIES)->columnCount(), 6);
    EXPECT_EQ(table(Dlg::IDC_COOKIES)->horizontalHeaderItem(2)->text(), "MaxAge");
    EXPECT_EQ(table(Dlg::IDC_RESPONSE_HEADERS)->columnCount(), 2);
    EXPECT_TRUE(status().isEmpty());
    EXPECT_EQ(dlg->control<QLabel>(Dlg::IDC_STATUS)->textFormat(), Qt::PlainText);
    EXPECT_TRUE(dlg->control<QPushButton>(Dlg::IDC_SEND)->isDefault());
    EXPECT_TRUE(dlg->control<QPlainTextEdit>(Dlg::IDC_RESPONSE_BODY)->isReadOnly());
}

// Only the activated signal, which a user's pick raises, changes whether the body is enabled;
// setCurrentIndex alone leaves it as it was. Index 0 (GET) disables the body without clearing it,
// and indices 2 to 4 enable it.
TEST_F(DialogTest, MethodChangeEnablesBodyAndKeepsItsText)
{
    QComboBox* method = combo(Dlg::IDC_METHOD);
    auto* body = dlg->control<QPlainTextEdit>(Dlg::IDC_REQUEST_BODY);
    body->setPlainText("a=1");

    method->setCurrentIndex(1);  // a selection from code is not a user's change
    EXPECT_FALSE(body->isEnabled());
    Q_EMIT method->activated(1);
    EXPECT_TRUE(body->isEnabled());
    method->setCurrentIndex(0);
    Q_EMIT method->activated(0);
    EXPECT_FALSE(body->isEnabled());
    EXPECT_EQ(body->toPlainText(), "a=1");
    for (int i : {2, 3, 4}) {
        method->setCurrentIndex(i);
        Q_EMIT method->activated(i);
        EXPECT_TRUE(body->isEnabled()) << i;
    }
}

TEST_F(DialogTest, HeaderGridEditors)
{
    QTableWidget* grid = table(Dlg::IDC_HEADER_GRID);
    // Opens the cell's editor and finds it as the cell's index widget or, failing that, as the
    // viewport's focus widget, since either can hold it.
    auto editorOf = [grid](int row, int column) -> QWidget* {
        grid->setCurrentCell(row, column);
        grid->editItem(grid->item(row, column));
        QWidget* editor = grid->indexWidget(grid->model()->index(row, column));
        if (!editor)
            editor = grid->viewport()->focusWidget();
        return editor;
    };

    // The Content-Type value cell edits through a combo with the two types. Picking one and
    // processing events commits the choice to the cell.
    auto* type = qobject_cast<QComboBox*>(editorOf(0, 1));
    ASSERT_NE(type, nullptr);
    ASSERT_EQ(type->count(), 2);
    EXPECT_EQ(type->itemText(0), "application/x-www-form-urlencoded");
    EXPECT_EQ(type->itemText(1), "application/json");
    type->setCurrentIndex(1);
    Q_EMIT type->activated(1);
    QApplication::processEvents();
    EXPECT_EQ(grid->item(0, 1)->text(), "application/json");

    // The name editor of a free row is limited to 40 characters and the value editor to 128. The
    // name editor is closed before the value cell is opened.
    auto* name = qobject_cast<QLineEdit*>(editorOf(3, 0));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->maxLength(), 40);
    grid->closePersistentEditor(grid->item(3, 0));
    auto* value = qobject_cast<QLineEdit*>(editorOf(3, 1));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->maxLength(), 128);
}

// An empty URL sends nothing: the earlier answer stays, no prompt appears and no URL joins the 31
// presets.
TEST_F(DialogTest, SendWithEmptyUrlDoesNothing)
{
    dlg->control<QPlainTextEdit>(Dlg::IDC_RESPONSE_BODY)->setPlainText("earlier answer");
    Send("");
    EXPECT_EQ(bodyShown(), "earlier answer");
    EXPECT_TRUE(prompts.texts.empty());
    EXPECT_EQ(combo(Dlg::IDC_URL)->count(), 31);
}

TEST_F(DialogTest, SessionCookiesAndReset)
{
    // The login answer carries JSON with a session and a token, and two Set-Cookie lines: one with
    // Max-Age 60 and one without.
    LocalServer server(APIPROBETEST::Answer(200, "application/json; charset=utf-8",
                                            R"({"session":"S1","token":"T1"})",
                                            {"sid=abc; Path=/; Max-Age=60", "Alpha=1; Path=/"}));
    edit(Dlg::IDC_USERNAME)->setText("alice");
    edit(Dlg::IDC_PASSWORD)->setText("pw");
    const std::string login = server.url("/rest/user/login");
    Send(login);

    EXPECT_TRUE(prompts.texts.empty());
    // Neither an API key nor another login choice is set, so the typed user name and password go
    // out as HTTP Basic.
    EXPECT_EQ(server.last().get("Authorization"), "Basic YWxpY2U6cHc=");
    EXPECT_EQ(status(), "200 OK");
    EXPECT_EQ(bodyShown(), R"({"session":"S1","token":"T1"})");
    EXPECT_TRUE(Column(Dlg::IDC_RESPONSE_HEADERS, 0).contains("Content-Type"));
    // Cookies are listed sorted by name. MaxAge shows -1 for the cookie that came without Max-Age.
    EXPECT_EQ(Column(Dlg::IDC_COOKIES, 0), QStringList({"Alpha", "sid"}));
    EXPECT_EQ(Column(Dlg::IDC_COOKIES, 2), QStringList({"-1", "60"}));
    EXPECT_EQ(combo(Dlg::IDC_URL)->itemText(0).toStdString(), login);  // new URLs go to the top
    EXPECT_EQ(combo(Dlg::IDC_URL)->count(), 32);
    // Once a session and token are held, the credential fields are emptied and disabled, and so
    // are the three login choices.
    EXPECT_EQ(dlg->session(), "S1");
    EXPECT_EQ(dlg->token(), "T1");
    for (int id : {Dlg::IDC_USERNAME, Dlg::IDC_PASSWORD, Dlg::IDC_API_KEY}) {
        EXPECT_TRUE(edit(id)->text().isEmpty()) << id;
        EXPECT_FALSE(edit(id)->isEnabled()) << id;
    }
    for (int id : {Dlg::IDC_BASIC, Dlg::IDC_QUILLON, Dlg::IDC_ADMIN})
        EXPECT_FALSE(dlg->control(id)->isEnabled()) << id;

    // The same URL again (other case) is not added twice; session and cookies go with it.
    Send(server.url("/REST/user/login"));
    // The upper-case /REST/ URL matches the history without regard to case, so the count stays 32.
    // The repeated send carries the Session authorization built from the held session and token,
    // and both cookies in one header in name order.
    Send(login);
    EXPECT_EQ(combo(Dlg::IDC_URL)->count(), 32);
    EXPECT_EQ(server.last().get("Authorization"), "Session UzE6VDE=");
    EXPECT_EQ(server.last().get("Cookie"), "Alpha=1; sid=abc");

    // Reset empties and re-enables the credential fields and login choices, clears the cookie list
    // and the session, and keeps the token.
    dlg->control<QPushButton>(Dlg::IDC_RESET)->click();
    for (int id : {Dlg::IDC_USERNAME, Dlg::IDC_PASSWORD, Dlg::IDC_API_KEY}) {
        EXPECT_TRUE(edit(id)->text().isEmpty()) << id;
        EXPECT_TRUE(edit(id)->isEnabled()) << id;
    }
    for (int id : {Dlg::IDC_BASIC, Dlg::IDC_QUILLON, Dlg::IDC_ADMIN})
        EXPECT_TRUE(dlg->control(id)->isEnabled()) << id;
    EXPECT_EQ(table(Dlg::IDC_COOKIES)->rowCount(), 0);
    EXPECT_TRUE(dlg->session().empty());
    EXPECT_EQ(dlg->token(), "T1");  // kept, but useless without a session

    // A server on a new port shows that after Reset neither an authorization nor a cookie is sent.
    // A text/plain answer without Set-Cookie leaves the list empty.
    LocalServer plain(APIPROBETEST::Answer(200, "text/plain", "ok"));
    Send(plain.url("/rest/system"));
    EXPECT_FALSE(plain.last().has("Authorization"));
    EXPECT_FALSE(plain.last().has("Cookie"));
    EXPECT_EQ(table(Dlg::IDC_COOKIES)->rowCount(), 0);
}

// Return in the URL box's line edit sends exactly one request, and its answer is shown.
TEST_F(DialogTest, ReturnInTheUrlSends)
{
    LocalServer server(APIPROBETEST::Answer(200, "text/plain", "pong"));
    QComboBox* url = combo(Dlg::IDC_URL);
    url->setEditText(QString::fromStdString(server.url("/rest/system/version")));
    url->lineEdit()->setFocus();
    QTest::keyClick(url->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(bodyShown(), "pong");
}

// Markup in the reason phrase and in the body is shown as literal text: the status label uses
// PlainText, and the CR LF in the body is expected as a single newline.
TEST_F(DialogTest, ServerTextIsShownAsPlainText)
{
    LocalServer server([](Poco::Net::HTTPServerRequest&, Poco::Net::HTTPServerResponse& response, LocalServer&) {
        response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_NOT_FOUND, "<b>Gone</b>");
        response.setContentType("text/html");
        response.send() << "<h1>Nothing</h1><script>x()</script>\r\nline 2";
    });
    Send(server.url("/rest/mailbox/991"));
    EXPECT_EQ(status(), "404 <b>Gone</b>");
    EXPECT_EQ(bodyShown(), "<h1>Nothing</h1><script>x()</script>\nline 2");
    EXPECT_TRUE(prompts.texts.empty());
}

// Cookies are taken first so the test can check that a failed send leaves them alone.
TEST_F(DialogTest, FailureKeepsWindowLockedUntilTimeoutThenShowsAttention)
{
    LocalServer cookies(APIPROBETEST::Answer(200, "text/plain", "ok", {"sid=abc"}));
    Send(cookies.url("/rest/user/login"));
    ASSERT_EQ(table(Dlg::IDC_COOKIES)->rowCount(), 1);

    LocalServer silent(APIPROBETEST::Silent());
    bool lockedDuring = false, closeRefused = false;
    // This timer can only fire at 150 ms if events are processed while the send is running. It
    // checks that the dialog is disabled and busy then, and that close() is refused.
    QTimer::singleShot(150, [&] {
        lockedDuring = !dlg->isEnabled() && dlg->busy();
        closeRefused = !dlg->close();
    });
    // The silent server never answers, so the send ends at the half-second receive limit.
    Send(silent.url("/rest/system"));
    EXPECT_TRUE(lockedDuring);
    EXPECT_TRUE(closeRefused);
    EXPECT_TRUE(dlg->isEnabled());
    EXPECT_FALSE(dlg->busy());
    EXPECT_TRUE(dlg->isVisible());
    // The failure shows exactly one prompt naming the timeout. Status, body and response headers
    // are emptied, while the earlier cookie row is kept.
    ASSERT_EQ(prompts.texts.size(), 1u);
    EXPECT_TRUE(prompts.texts[0].contains("Timeout")) << prompts.texts[0].toStdString();
    EXPECT_TRUE(status().isEmpty());
    EXPECT_TRUE(bodyShown().isEmpty());
    EXPECT_EQ(table(Dlg::IDC_RESPONSE_HEADERS)->rowCount(), 0);
    EXPECT_EQ(table(Dlg::IDC_COOKIES)->rowCount(), 1);  // earlier cookies stay
}

// A successful answer without Set-Cookie replaces the earlier cookie row with nothing.
TEST_F(DialogTest, AnswerWithoutCookiesEmptiesTheList)
{
    LocalServer withCookie(APIPROBETEST::Answer(200, "text/plain", "ok", {"sid=abc"}));
    LocalServer without(APIPROBETEST::Answer(200, "text/plain", "ok"));
    Send(withCookie.url("/rest/user/login"));
    ASSERT_EQ(table(Dlg::IDC_COOKIES)->rowCount(), 1);
    Send(without.url("/rest/system"));
    EXPECT_TRUE(prompts.texts.empty());
    EXPECT_EQ(table(Dlg::IDC_COOKIES)->rowCount(), 0);
}

// A session without a token raises one prompt. The session is still held, the typed user name
// stays in an enabled field, and the cookie is taken.
TEST_F(DialogTest, JsonWithoutTokenShowsAttentionAndStillTakesCookies)
{
    edit(Dlg::IDC_USERNAME)->setText("alice");
    edit(Dlg::IDC_PASSWORD)->setText("pw");
    LocalServer server(APIPROBETEST::Answer(200, "application/json", R"({"session":"S9"})", {"sid=abc"}));
    Send(server.url("/rest/user/login"));
    ASSERT_EQ(prompts.texts.size(), 1u);
    EXPECT_EQ(dlg->session(), "S9");
    EXPECT_EQ(edit(Dlg::IDC_USERNAME)->text(), "alice");
    EXPECT_TRUE(edit(Dlg::IDC_USERNAME)->isEnabled());
    EXPECT_EQ(table(Dlg::IDC_COOKIES)->rowCount(), 1);
}

TEST_F(DialogTest, WebSocketThroughTheDialog)
{
    // Each message is shown on a line of its own, and the status set to "old" beforehand is
    // cleared by the send.
    LocalServer server(APIPROBETEST::WebSocketSender({"one", "two", "three"}));
    dlg->control<QLabel>(Dlg::IDC_STATUS)->setText("old");
    Send(server.url("/ws/events"));
    EXPECT_TRUE(prompts.texts.empty());
    EXPECT_EQ(bodyShown(), "one\ntwo\nthree\n");
    EXPECT_TRUE(status().isEmpty());

    // A socket that opens but never sends ends at the timeout with one prompt and an emptied body.
    LocalServer quiet(APIPROBETEST::WebSocketSilent());
    Send(quiet.url("/ws/quiet"));
    ASSERT_EQ(prompts.texts.size(), 1u);
    EXPECT_TRUE(prompts.texts[0].contains("Timeout"));
    EXPECT_TRUE(bodyShown().isEmpty());
}

TEST_F(DialogTest, AboutBoxFromTheMenuCommand)
{
    QString title;
    // The about box is modal, so OnSysCommand doesn't return while it is open. This zero-delay
    // timer runs inside that modal loop, reads the title and closes the box so the call can
    // return.
    QTimer::singleShot(0, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            title = modal->windowTitle();
            modal->close();
        }
    });
    dlg->OnSysCommand(Dlg::IDM_ABOUTBOX);
    EXPECT_EQ(title, "About apiprobe");
}

// With APIPROBE_SCREENSHOT set, saves a picture of the dialog showing an answer there.
TEST_F(DialogTest, Screenshot)
{
    const char* path = std::getenv("APIPROBE_SCREENSHOT");
    if (!path)
        GTEST_SKIP() << "APIPROBE_SCREENSHOT not set";
    LocalServer server(APIPROBETEST::Answer(200, "application/json; charset=utf-8",
                                            "{\n  \"session\": \"6f1c2a\",\n  \"token\": \"a93be1\",\n"
                                            "  \"user\": { \"name\": \"admin\", \"tenant\": 1 }\n}\n",
                                            {"sid=6f1c2a; Path=/; Max-Age=3600", "lang=en; Path=/rest"}));
    // Emitting activated(0) applies GET as a user's pick would, which disables the body editor.
    Q_EMIT combo(Dlg::IDC_METHOD)->activated(0);
    edit(Dlg::IDC_USERNAME)->setText("admin");
    edit(Dlg::IDC_PASSWORD)->setText("secret");
    Send(server.url("/rest/user/login"));
    ASSERT_TRUE(prompts.texts.empty());
    // Lets the new answer paint before grab() takes the picture; the file path comes from the
    // environment variable.
    QApplication::processEvents();
    EXPECT_TRUE(dlg->grab().save(QString::fromLocal8Bit(path)));
}

}  // namespace
