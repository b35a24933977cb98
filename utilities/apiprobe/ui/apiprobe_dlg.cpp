/*
 * Builds the main window, fills the header grid and the URL presets, and runs one exchange per
 * Send. GatherInput turns the widgets into a RequestInput. RunExchange runs the HTTP or WebSocket
 * exchange on a worker thread while the dialog is disabled and a nested event loop keeps painting.
 * The result then fills the status line, response headers, body and cookie table. Session, token,
 * cookie rows and cookie origin survive between sends and feed the next request. m_busy blocks
 * closing while an exchange runs.
 */
#include "apiprobe_dlg.h"

#include "about_dlg.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <thread>

namespace {

// Index 0 is the grid's starting Content-Type, and this order is the order of the row-0 choice.
const char* const kContentTypes[] = {"application/x-www-form-urlencoded", "application/json"};

// Each path is appended to the loopback base URL and the list is sorted before it goes into the
// URL box.
const char* const kPresetPaths[] = {
    "language", "language/101", "profile", "profile?name=System Default", "system", "system/datetime",
    "system/permissions", "system/version", "tenant", "isi/item", "isi/category", "isi/room", "isi/user",
    "isi/config", "rsi/status", "rsi/room", "rsi/user", "rsi/config", "mailbox", "mailbox/991",
    "mailbox?type=5", "mailbox?type=5&filter=in", "user/login", "user/logout", "wakeup", "wakeup/list",
    "wakeup/list/pending", "wakeup/list/answered", "wakeup/list/failed", "wakeup/list/today", "wakeup/stats",
};

const char* const kProgramVersion[] = {"8", "0", "26"};
const char* const kProductName = "PL7000";

QString FromStd(const std::string& s) { return QString::fromStdString(s); }
std::string ToStd(const QString& s) { return s.toStdString(); }

// The three version parts are joined with dots, "8.0.26", before going into the User-Agent text.
QString UserAgent()
{
    const std::string version = std::string(kProgramVersion[0]) + "." + kProgramVersion[1] + "." + kProgramVersion[2];
    return QStringLiteral("APIPROBE/%1 (%2 api tester)").arg(FromStd(version), QString::fromLatin1(kProductName));
}

// Dialog units of the window's font, as the design measures its controls.
struct DialogUnits {
    explicit DialogUnits(const QWidget* w)
        : x(w->fontMetrics().averageCharWidth() / 4.0), y(w->fontMetrics().height() / 8.0) {}
    // One x unit is a quarter of the average character width, one y unit an eighth of the line
    // height, rounded to the nearest pixel. For example, an average width of 8 gives x = 2 and
    // cx(50) = 100; a height of 16 gives y = 2 and cy(94) = 188.
    int cx(int units) const { return static_cast<int>(units * x + 0.5); }
    int cy(int units) const { return static_cast<int>(units * y + 0.5); }
    double x, y;
};

// In-cell editors of the header grid: row 0 has a fixed name and a choice of content types; the other
// rows take a name of at most 40 and a value of at most 128 characters.
class HeaderGridDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        if (index.row() == 0) {
            // No editor for the Content-Type name cell, so that row's name cannot change even by a
            // trigger the item flags miss.
            if (index.column() == 0)
                return nullptr;
            auto* combo = new QComboBox(parent);
            for (const char* type : kContentTypes)
                combo->addItem(QString::fromLatin1(type));
            // Choosing an entry commits it and closes the editor at once, so the choice applies
            // without leaving the cell.
            connect(combo, QOverload<int>::of(&QComboBox::activated), this, [this, combo](int) {
                // createEditor is const but emitting signals is not, hence the const_cast.
                auto* self = const_cast<HeaderGridDelegate*>(this);
                Q_EMIT self->commitData(combo);
                Q_EMIT self->closeEditor(combo);
            });
            return combo;
        }
        auto* edit = new QLineEdit(parent);
        edit->setMaxLength(index.column() == 0 ? 40 : 128);
        return edit;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        const QString text = index.data(Qt::EditRole).toString();
        if (auto* combo = qobject_cast<QComboBox*>(editor))
            combo->setCurrentIndex(std::max(0, combo->findText(text)));
        else if (auto* edit = qobject_cast<QLineEdit*>(editor))
            edit->setText(text);
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        if (auto* combo = qobject_cast<QComboBox*>(editor))
            model->setData(index, combo->currentText(), Qt::EditRole);
        else if (auto* edit = qobject_cast<QLineEdit*>(editor))
            model->setData(index, edit->text(), Qt::EditRole);
    }
};

// The answer-side lists are read only, with whole-row single selection and no sorting, so rows
// stay in the order received.
QTableWidget* NewList(QWidget* parent, const QStringList& columns)
{
    auto* list = new QTableWidget(0, columns.size(), parent);
    list->setHorizontalHeaderLabels(columns);
    list->verticalHeader()->setVisible(false);
    list->verticalHeader()->setDefaultSectionSize(list->fontMetrics().height() + 6);
    list->horizontalHeader()->setStretchLastSection(true);
    list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    list->horizontalHeader()->setHighlightSections(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setShowGrid(true);
    list->setWordWrap(false);
    list->setSortingEnabled(false);
    return list;
}

// After sizing columns to their contents, let the last one fill the rest of the list again.
void RestoreStretch(QTableWidget* list)
{
    // Switching stretch off first makes the header apply it afresh after the column widths
    // changed.
    list->horizontalHeader()->setStretchLastSection(false);
    list->horizontalHeader()->setStretchLastSection(true);
}

QTableWidgetItem* NewItem(const QString& text, bool editable)
{
    auto* item = new QTableWidgetItem(text);
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (editable)
        flags |= Qt::ItemIsEditable;
    item->setFlags(flags);
    return item;
}

std::string CellText(const QTableWidget* table, int row, int column)
{
    const QTableWidgetItem* item = table->item(row, column);
    // A cell with no item reads as an empty string.
    return item ? ToStd(item->text()) : std::string();
}

void AddRow(QTableWidget* list, const QStringList& cells)
{
    const int row = list->rowCount();
    list->insertRow(row);
    for (int c = 0; c < cells.size(); ++c)
        list->setItem(row, c, NewItem(cells[c], false));
}

QLabel* NewLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

// When no Prompts object is given, the dialog makes and owns a MessageBoxPrompts. m_prompts points
// at whichever one is used.
CapiprobeDlg::CapiprobeDlg(Prompts* prompts, QWidget* parent)
    : QDialog(parent), m_ownPrompts(prompts ? nullptr : new MessageBoxPrompts), m_prompts(prompts ? prompts : m_ownPrompts.get())
{
    setObjectName(QStringLiteral("id102"));
    setWindowTitle(QStringLiteral("Pelmora REST API Tester"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // OnInitDialog fills widgets that BuildControls creates, so the order matters.
    BuildControls();
    OnInitDialog();
}

CapiprobeDlg::~CapiprobeDlg() = default;

QWidget* CapiprobeDlg::control(int id) const
{
    // Works only for widgets given an "id<number>" object name, as named() does in BuildControls.
    return findChild<QWidget*>(QStringLiteral("id%1").arg(id));
}

void CapiprobeDlg::BuildControls()
{
    const DialogUnits du(this);
    auto named = [](QWidget* w, int id) {
        w->setObjectName(QStringLiteral("id%1").arg(id));
        return w;
    };
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);

    // Credentials, Reset and Exit.
    m_userName = new QLineEdit(this);
    m_password = new QLineEdit(this);
    m_password->setEchoMode(QLineEdit::Password);
    m_reset = new QPushButton(QStringLiteral("Reset"), this);
    m_reset->setAutoDefault(false);
    m_basic = new QRadioButton(QStringLiteral("Basic"), this);
    m_oauth = new QRadioButton(QStringLiteral("oAuth 2.0"), this);
    m_admin = new QRadioButton(QStringLiteral("Admin"), this);
    m_apiKeyLabel = NewLabel(QStringLiteral("API Key"), this);
    m_apiKey = new QLineEdit(this);
    m_quillon = new QRadioButton(QStringLiteral("Quillon"), this);
    m_exit = new QPushButton(QStringLiteral("Exit"), this);
    m_exit->setAutoDefault(false);
    named(m_userName, IDC_USERNAME);
    named(m_password, IDC_PASSWORD);
    named(m_reset, IDC_RESET);
    named(m_basic, IDC_BASIC);
    named(m_oauth, IDC_OAUTH2);
    named(m_admin, IDC_ADMIN);
    named(m_apiKey, IDC_API_KEY);
    named(m_quillon, IDC_QUILLON);
    named(m_exit, IDOK);
    // The group makes the four scheme buttons exclusive of one another.
    auto* schemes = new QButtonGroup(this);
    for (QRadioButton* radio : {m_basic, m_oauth, m_admin, m_quillon})
        schemes->addButton(radio);
    m_userName->setFixedWidth(du.cx(81));
    m_password->setFixedWidth(du.cx(86));
    m_reset->setMinimumWidth(du.cx(50));
    m_exit->setMinimumWidth(du.cx(50));

    auto* top = new QGridLayout;
    top->setHorizontalSpacing(du.cx(5));
    top->setVerticalSpacing(2);
    top->addWidget(NewLabel(QStringLiteral("Username"), this), 0, 0);
    top->addWidget(m_userName, 1, 0);
    top->addWidget(NewLabel(QStringLiteral("Password"), this), 0, 1);
    top->addWidget(m_password, 1, 1);
    top->addWidget(m_reset, 1, 2);
    top->addWidget(m_basic, 1, 3);
    top->addWidget(m_oauth, 1, 4);
    top->addWidget(m_admin, 0, 5);
    top->addWidget(m_apiKeyLabel, 0, 6);
    top->addWidget(m_apiKey, 1, 6);
    top->addWidget(m_quillon, 1, 7);
    top->setColumnStretch(8, 1);
    // Exit spans both rows at the far right; the stretch on column 8 pushes it there.
    top->addWidget(m_exit, 0, 9, 2, 1, Qt::AlignTop);

    // Method, URL and Send.
    m_method = new QComboBox(this);
    named(m_method, IDC_METHOD);
    for (const char* method : {"GET", "POST", "PATCH", "PUT", "DELETE"})
        m_method->addItem(QString::fromLatin1(method));
    m_method->setMinimumWidth(du.cx(54));
    m_url = new QComboBox(this);
    named(m_url, IDC_URL);
    m_url->setEditable(true);
    // Typed URLs are not added on Enter; TakeUrl adds them on Send instead, at the top.
    m_url->setInsertPolicy(QComboBox::NoInsert);
    m_url->setCompleter(nullptr);
    m_url->setMaxVisibleItems(20);
    m_url->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_send = new QPushButton(QStringLiteral("Send"), this);
    named(m_send, IDC_SEND);
    // As the default button, Send fires on Enter.
    m_send->setDefault(true);
    m_send->setMinimumWidth(du.cx(50));
    auto* urlRow = new QHBoxLayout;
    urlRow->addWidget(m_method);
    urlRow->addWidget(m_url, 1);
    urlRow->addWidget(m_send);

    // Request side.
    m_apiVersion = new QComboBox(this);
    named(m_apiVersion, IDC_API_VERSION);
    m_headerGrid = new QTableWidget(0, 2, this);
    named(m_headerGrid, IDC_HEADER_GRID);
    m_headerGrid->setHorizontalHeaderLabels({QStringLiteral("Field"), QStringLiteral("Value")});
    m_headerGrid->verticalHeader()->setVisible(false);
    m_headerGrid->verticalHeader()->setDefaultSectionSize(m_headerGrid->fontMetrics().height() + 6);
    m_headerGrid->horizontalHeader()->setStretchLastSection(true);
    m_headerGrid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_headerGrid->horizontalHeader()->setHighlightSections(false);
    m_headerGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_headerGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    // AnyKeyPressed lets typing start editing a selected cell directly.
    m_headerGrid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                                  QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    m_headerGrid->setItemDelegate(new HeaderGridDelegate(m_headerGrid));
    m_headerGrid->setWordWrap(false);
    m_requestBody = new QPlainTextEdit(this);
    named(m_requestBody, IDC_REQUEST_BODY);
    m_requestBody->setFont(fixed);
    m_requestBody->setTabChangesFocus(true);
    m_requestBody->setLineWrapMode(QPlainTextEdit::NoWrap);

    // Answer side.
    m_status = NewLabel(QString(), this);
    named(m_status, IDC_STATUS);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont bold = m_status->font();
    bold.setBold(true);
    m_status->setFont(bold);
    m_responseHeaders = NewList(this, {QStringLiteral("Field"), QStringLiteral("Value")});
    named(m_responseHeaders, IDC_RESPONSE_HEADERS);
    m_cookies = NewList(this, {QStringLiteral("Name"), QStringLiteral("Value"), QStringLiteral("MaxAge"),
                               QStringLiteral("Comment"), QStringLiteral("Domain"), QStringLiteral("Path")});
    named(m_cookies, IDC_COOKIES);
    m_responseBody = new QPlainTextEdit(this);
    named(m_responseBody, IDC_RESPONSE_BODY);
    m_responseBody->setReadOnly(true);
    m_responseBody->setFont(fixed);
    m_responseBody->setLineWrapMode(QPlainTextEdit::NoWrap);

    auto* headerTitle = new QHBoxLayout;
    headerTitle->addWidget(NewLabel(QStringLiteral("Request Headers"), this));
    headerTitle->addStretch(1);
    headerTitle->addWidget(m_apiVersion);
    auto* responseTitle = new QHBoxLayout;
    responseTitle->addWidget(NewLabel(QStringLiteral("Response"), this));
    responseTitle->addSpacing(du.cx(10));
    responseTitle->addWidget(m_status, 1);

    auto* panes = new QGridLayout;
    panes->setHorizontalSpacing(du.cx(12));
    panes->setVerticalSpacing(du.cy(3));
    panes->addLayout(headerTitle, 0, 0);
    panes->addWidget(m_headerGrid, 1, 0);
    panes->addWidget(NewLabel(QStringLiteral("Request Body"), this), 2, 0);
    panes->addWidget(m_requestBody, 3, 0, 3, 1);
    panes->addLayout(responseTitle, 0, 1);
    panes->addWidget(m_responseHeaders, 1, 1);
    panes->addWidget(NewLabel(QStringLiteral("Cookies"), this), 2, 1);
    panes->addWidget(m_cookies, 3, 1);
    panes->addWidget(NewLabel(QStringLiteral("Response Body"), this), 4, 1);
    panes->addWidget(m_responseBody, 5, 1);
    panes->setColumnStretch(0, 1);
    panes->setColumnStretch(1, 1);
    // Spare height is shared in the proportion 94 : 63 : 157 among the header lists, the cookie
    // list and the body panes. The minimum heights below use the same dialog units.
    panes->setRowStretch(1, 94);
    panes->setRowStretch(3, 63);
    panes->setRowStretch(5, 157);
    m_headerGrid->setMinimumHeight(du.cy(94));
    m_responseHeaders->setMinimumHeight(du.cy(94));
    m_cookies->setMinimumHeight(du.cy(63));
    m_responseBody->setMinimumHeight(du.cy(120));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(du.cx(7), du.cy(6), du.cx(7), du.cy(7));
    layout->setSpacing(du.cy(6));
    layout->addLayout(top);
    layout->addLayout(urlRow);
    layout->addSpacing(du.cy(4));
    layout->addLayout(panes, 1);
    resize(du.cx(640), du.cy(436));

    connect(m_send, &QAbstractButton::clicked, this, [this] { OnSend(); });
    connect(m_reset, &QAbstractButton::clicked, this, [this] { OnReset(); });
    connect(m_exit, &QAbstractButton::clicked, this, [this] {
        // Exit does nothing while an exchange runs, matching closeEvent and reject.
        if (!m_busy)
            accept();
    });
    // activated fires only on a user's choice, so OnInitDialog sets the body state itself.
    connect(m_method, QOverload<int>::of(&QComboBox::activated), this, [this](int) { OnMethodChange(); });
}

void CapiprobeDlg::OnInitDialog()
{
    setWindowIcon(ProgramIcon());

    // Header grid: Content-Type (value from a choice), Accept, User-Agent, and four free rows.
    const QString rows[][2] = {
        {QStringLiteral("Content-Type"), QString::fromLatin1(kContentTypes[0])},
        {QStringLiteral("Accept"), QStringLiteral("application/json")},
        {QStringLiteral("User-Agent"), UserAgent()},
        {}, {}, {}, {},
    };
    m_headerGrid->setRowCount(7);
    for (int r = 0; r < 7; ++r) {
        // Only row 0's name is non-editable; every value cell can be edited.
        m_headerGrid->setItem(r, 0, NewItem(rows[r][0], r != 0));
        m_headerGrid->setItem(r, 1, NewItem(rows[r][1], true));
    }
    m_headerGrid->resizeColumnsToContents();

    // Each entry carries its version number as item data. The box is hidden from the start.
    m_apiVersion->addItem(QStringLiteral("API Version 1"), 1);
    m_apiVersion->addItem(QStringLiteral("API Version 2"), 2);
    m_apiVersion->setCurrentIndex(0);
    m_apiVersion->hide();

    m_method->setCurrentIndex(0);  // "GET"
    // The method starts as GET, and activated does not fire for that programmatic choice, so the
    // body is disabled here directly.
    m_requestBody->setEnabled(false);

    QStringList urls;
    for (const char* path : kPresetPaths)
        urls << QStringLiteral("http://127.0.0.1:10022/rest/") + QString::fromLatin1(path);
    std::stable_sort(urls.begin(), urls.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    m_url->addItems(urls);
    // No URL is preselected; OnSend ignores an empty URL.
    m_url->setCurrentIndex(-1);
    m_url->setEditText(QString());

    // With Basic checked and the scheme buttons hidden, GatherInput reads the quillon and admin
    // flags as false.
    m_basic->setChecked(true);
    for (QWidget* hidden : {static_cast<QWidget*>(m_basic), static_cast<QWidget*>(m_oauth),
                            static_cast<QWidget*>(m_admin), static_cast<QWidget*>(m_apiKeyLabel),
                            static_cast<QWidget*>(m_apiKey), static_cast<QWidget*>(m_quillon)})
        hidden->hide();
    m_apiKeyLabel->setEnabled(false);
    m_apiKey->setEnabled(false);
    m_quillon->setEnabled(false);
    m_url->setFocus();
}

void CapiprobeDlg::OnSysCommand(int command)
{
    // Any of the sixteen ids starting at IDM_ABOUTBOX opens the about box.
    if (command >= IDM_ABOUTBOX && command <= IDM_ABOUTBOX + 15) {
        CAboutDlg about(this);
        about.exec();
    }
}

void CapiprobeDlg::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    // The right-click menu is the only way shown here to reach the about box.
    menu.addAction(QStringLiteral("&About apiprobe..."), this, [this] { OnSysCommand(IDM_ABOUTBOX); });
    menu.exec(event->globalPos());
}

void CapiprobeDlg::closeEvent(QCloseEvent* event)
{
    // Ignoring the close while busy keeps the dialog alive until RunExchange returns.
    if (m_busy)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

void CapiprobeDlg::reject()
{
    if (!m_busy)
        QDialog::reject();
}

void CapiprobeDlg::OnSend()
{
    const QString url = m_url->currentText();
    if (url.isEmpty())
        return;
    // The test is case-sensitive, so "/WS/" goes out as plain HTTP.
    if (url.contains(QStringLiteral("/ws/"), Qt::CaseSensitive))
        SendWebSocketRequest();
    else
        SendHttpRequest();
}

void CapiprobeDlg::OnMethodChange()
{
    // Only the enabled state changes. A body typed earlier stays and GatherInput still sends it,
    // even with GET.
    m_requestBody->setEnabled(m_method->currentText() != QStringLiteral("GET"));
}

void CapiprobeDlg::OnReset()
{
    for (QLineEdit* edit : {m_apiKey, m_userName, m_password}) {
        edit->clear();
        edit->setEnabled(true);
    }
    for (QRadioButton* radio : {m_basic, m_quillon, m_admin})
        radio->setEnabled(true);
    m_session.clear();
    m_cookies->setRowCount(0);
    m_cookieOrigin = APIPROBE::CookieOrigin();
}

void CapiprobeDlg::ClearResponse()
{
    m_status->clear();
    m_responseHeaders->setRowCount(0);
    m_responseBody->clear();
}

bool CapiprobeDlg::TakeUrl(std::string& url)
{
    const QString text = m_url->currentText();
    if (text.isEmpty())
        return false;
    // A URL is added at the top only if no entry matches without regard to case. setEditText keeps
    // the typed text shown after the insertion.
    if (m_url->findText(text, Qt::MatchFixedString) < 0) {  // MatchFixedString: without regard to case
        m_url->insertItem(0, text);
        m_url->setEditText(text);
    }
    url = ToStd(text);
    return true;
}

APIPROBE::RequestInput CapiprobeDlg::GatherInput() const
{
    APIPROBE::RequestInput in;
    in.method = ToStd(m_method->currentText());
    in.url = ToStd(m_url->currentText());
    for (int r = 0; r < m_headerGrid->rowCount(); ++r)
        in.headers.push_back({CellText(m_headerGrid, r, 0), CellText(m_headerGrid, r, 1)});
    in.body = ToStd(m_requestBody->toPlainText());
    in.credentials.userName = ToStd(m_userName->text());
    in.credentials.password = ToStd(m_password->text());
    in.credentials.apiKey = ToStd(m_apiKey->text());
    in.credentials.quillon = m_quillon->isChecked();
    in.credentials.admin = m_admin->isChecked();
    in.session = m_session;
    in.token = m_token;
    // Only name, value, domain and path columns are read back. Max age and comment do not take
    // part in choosing cookies.
    for (int r = 0; r < m_cookies->rowCount(); ++r) {
        APIPROBE::CookieRow row;
        row.name = CellText(m_cookies, r, 0);
        row.value = CellText(m_cookies, r, 1);
        row.domain = CellText(m_cookies, r, 4);
        row.path = CellText(m_cookies, r, 5);
        in.cookies.push_back(row);
    }
    in.cookieOrigin = m_cookieOrigin;
    return in;
}

// The work runs on a std::thread while a nested event loop keeps the window painting but drops
// user input. The worker posts quit through a queued call, so quit runs on the GUI thread; if the
// work ends before exec starts, the queued call waits and ends the loop at once. join comes after
// the loop, so the captured references stay valid. QPointer restores focus only if that widget
// still exists.
void CapiprobeDlg::RunExchange(const std::function<void()>& work)
{
    QPointer<QWidget> focus = QApplication::focusWidget();
    m_busy = true;
    // Disabling the dialog and setting m_busy together block clicks, Escape and closing during the
    // exchange.
    setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);

    QEventLoop loop;
    std::thread worker([&work, &loop] {
        work();
        QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();

    QApplication::restoreOverrideCursor();
    setEnabled(true);
    m_busy = false;
    if (focus)
        focus->setFocus();
}

void CapiprobeDlg::Attention(const std::string& text)
{
    m_prompts->Attention(this, FromStd(text));
}

void CapiprobeDlg::ShowBody(const std::string& text)
{
    QString shown = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
    // Turns CRLF into LF so the editor shows one line break where the server sent two characters.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_responseBody->setPlainText(shown);
}

void CapiprobeDlg::SendHttpRequest()
{
    ClearResponse();
    std::string url;
    if (!TakeUrl(url))
        return;
    // Widgets are read here on the GUI thread before the worker starts. The worker gets only these
    // copies, including the copied timeouts.
    const APIPROBE::RequestInput input = GatherInput();
    const APIPROBE::Timeouts timeouts = m_timeouts;
    APIPROBE::HttpResult result;
    RunExchange([&] { result = APIPROBE::ExchangeHttp(input, timeouts); });
    // On failure only the message is shown; the response panes stay cleared.
    if (!result.ok) {
        Attention(result.error);
        return;
    }

    for (const APIPROBE::HeaderRow& header : result.headers)
        AddRow(m_responseHeaders, {FromStd(header.field), FromStd(header.value)});
    m_status->setText(FromStd(result.statusLine));
    m_responseHeaders->resizeColumnsToContents();
    RestoreStretch(m_responseHeaders);
    ShowBody(result.body);
    // The session is applied before the cookies are replaced, and its error prompt shows after the
    // body is already on screen.
    ApplySession(result.session);
    ShowCookies(result);
}

// Any present session replaces the held one, even when empty. A non-empty session clears the API
// key. If a token came too, the token is kept, user name and password are cleared, and the
// credential controls are disabled. Credentials would otherwise override the Session header, as
// the request tests show. An error is shown even when a session was taken.
void CapiprobeDlg::ApplySession(const APIPROBE::SessionUpdate& update)
{
    if (update.hasSession) {
        m_session = update.session;
        if (!m_session.empty()) {
            m_apiKey->clear();
            if (update.hasToken) {
                m_token = update.token;
                m_userName->clear();
                m_password->clear();
                for (QWidget* w : {static_cast<QWidget*>(m_apiKey), static_cast<QWidget*>(m_userName),
                                   static_cast<QWidget*>(m_password), static_cast<QWidget*>(m_basic),
                                   static_cast<QWidget*>(m_quillon), static_cast<QWidget*>(m_admin)})
                    w->setEnabled(false);
            }
        }
    }
    if (!update.error.empty())
        Attention(update.error);
}

void CapiprobeDlg::ShowCookies(const APIPROBE::HttpResult& result)
{
    // The table is replaced by this answer's cookies, not merged. The new origin limits where
    // CookiesFor sends them back.
    m_cookies->setRowCount(0);
    for (const APIPROBE::CookieRow& c : result.cookies)
        AddRow(m_cookies, {FromStd(c.name), FromStd(c.value), QString::number(c.maxAge), FromStd(c.comment),
                           FromStd(c.domain), FromStd(c.path)});
    m_cookieOrigin = result.origin;
    m_cookies->resizeColumnToContents(0);
    m_cookies->resizeColumnToContents(1);
    // Columns from max age on are sized to their header text, not their contents.
    for (int c = 2; c < m_cookies->columnCount(); ++c)
        m_cookies->setColumnWidth(c, m_cookies->horizontalHeader()->sectionSizeHint(c));
    RestoreStretch(m_cookies);
}

void CapiprobeDlg::SendWebSocketRequest()
{
    ClearResponse();
    std::string url;
    if (!TakeUrl(url))
        return;
    APIPROBE::RequestInput input = GatherInput();
    // Only this copy loses its cookies; the table and its origin stay as they were.
    input.cookies.clear();  // the cookie list is neither sent nor changed
    const APIPROBE::Timeouts timeouts = m_timeouts;
    APIPROBE::WebSocketResult result;
    RunExchange([&] { result = APIPROBE::ExchangeWebSocket(input, timeouts); });
    // Collected text is shown only if the socket opened. An error is shown in either case, so
    // partial text and a message can both appear.
    if (result.opened)
        ShowBody(result.collected);
    if (!result.error.empty())
        Attention(result.error);
}
