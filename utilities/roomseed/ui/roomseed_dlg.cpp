/*
 * Main roomseed window, with its controls built in code and each named "id<number>" so that
 * control() can find them. Operation buttons and automation timers run their work through RunWork.
 * RunWork raises m_busy so that close, OK and Esc wait, and it turns failures into reports. The
 * work itself comes from the m_work callbacks and reaches the window through Host, which provides
 * progress windows, questions, the service check and reports. Automation chains numbered
 * single-shot QTimers from one repeating timer. HTTP listener threads run m_work.listener;
 * restarting pulses the shutdown event and starts a new thread, and destruction waits a bounded
 * time for the threads to end.
 */
#include "roomseed_dlg.h"

#include "module_id.h"
#include "occupancy_dlg.h"
#include "progress_dlg.h"
#include "program_icon.h"
#include "rest_server.h"
#include "room_frame.h"
#include "updown.h"

#include "dbaccess/mongodbbase.h"
#include "dbaccess/pltenant.h"
#include "dbaccess/randomguest.h"
#include "foundation/helpers.h"
#include "foundation/plfunc.h"
#include "foundation/tracelog.h"
#include "platform/crt.h"
#include "platform/files.h"
#include "platform/kernel.h"
#include "platform/paths.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>

namespace {

using ROOMSEED::kRoomseedModule;
// The first listener starts on this port at init, and the port edit shows it.
constexpr int32_t kStartPort = 8080;
// The service checked by ServiceRunning when m_work supplies no check of its own.
const char* const kService = "corvel";
// How long closing waits for the listener threads to stop.
constexpr auto kListenerStopLimit = std::chrono::seconds(10);

QString FromStd(const std::string& s) { return QString::fromStdString(s); }
std::string ToStd(const QString& s) { return s.toStdString(); }
int32_t Number(const QLineEdit* edit) { return PLATFORM::Atoi(ToStd(edit->text())); }

// Plain text, so names and paths are shown literally.
QLabel* NewLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// An edit with its up-down control right beside it.
QHBoxLayout* SpinRow(QLineEdit* edit, CUpDown* spin)
{
    // Zero spacing keeps the up-down control against its edit; the stretch keeps both at their
    // natural width on the left.
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    row->addWidget(edit);
    row->addWidget(spin);
    row->addStretch(1);
    return row;
}

// Dialog units of the window's font, as the design measures its controls.
struct DialogUnits {
    // One horizontal unit is a quarter of the average character width, and one vertical unit is an
    // eighth of the line height. With an 8 px average width and a 16 px height, cx(110) = 110 * 2
    // + 0.5, which truncates to 220, and cy(3) = 6. The + 0.5 rounds to the nearest pixel for
    // non-negative units.
    explicit DialogUnits(const QWidget* w)
        : x(w->fontMetrics().averageCharWidth() / 4.0), y(w->fontMetrics().height() / 8.0) {}
    int cx(int units) const { return static_cast<int>(units * x + 0.5); }
    int cy(int units) const { return static_cast<int>(units * y + 0.5); }
    double x, y;
};

}  // namespace

// The dialog's side of the operations: progress windows owned by the dialog (or by the modal
// window on top of it), its message boxes and the service check.
class CroomseedDlg::Host : public ROOMSEED::OperationHost {
public:
    // The dialog owns this Host through m_host, so the reference never outlives the dialog.
    explicit Host(CroomseedDlg& dlg) : m_dlg(dlg) {}

    std::unique_ptr<ROOMSEED::Progress> MakeProgress(const std::string& caption) override
    {
        // The owner is chosen when the progress window is made, so one made while the occupancy
        // dialog is up disables that dialog instead of the main window.
        return std::make_unique<CProgressDlg>(caption, Owner());
    }

    bool AskYesNo(const std::string& text, const std::string& caption) override
    {
        return m_dlg.m_prompts->AskYesNo(Owner(), FromStd(text), FromStd(caption));
    }

    bool ServiceRunning() override { return m_dlg.ServiceRunning(); }

    void Report(const std::string& line) override { m_dlg.Report(line); }

private:
    // The window a new progress window disables: the modal window on top, else the dialog.
    QWidget* Owner() const
    {
        // Returns the modal widget on top of the stack, or nullptr when none is shown.
        QWidget* modal = QApplication::activeModalWidget();
        return modal ? modal : &m_dlg;
    }

    CroomseedDlg& m_dlg;
};

// A prompts object passed in is used but not owned; with nullptr, the dialog makes and owns a
// MessageBoxPrompts.
CroomseedDlg::CroomseedDlg(Prompts* prompts, const RoomseedWork& work, QWidget* parent)
    : QDialog(parent),
      m_ownPrompts(prompts ? nullptr : new MessageBoxPrompts),
      m_prompts(prompts ? prompts : m_ownPrompts.get()),
      m_work(work),
      m_host(std::make_unique<Host>(*this))
{
    setObjectName(QStringLiteral("id102"));
    setWindowTitle(QStringLiteral("Room Seed"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // Only timer 1 repeats; the others fire once per start. Each timeout reaches OnTimer with its
    // own index.
    for (int id = 0; id < kTimerCount; ++id) {
        m_timers[id] = new QTimer(this);
        m_timers[id]->setSingleShot(id != 1);
        connect(m_timers[id], &QTimer::timeout, this, [this, id] { OnTimer(id); });
    }
    // The controls must exist before OnInitDialog fills them and looks them up through control().
    BuildControls();
    OnInitDialog();
}

CroomseedDlg::~CroomseedDlg()
{
    // Timers stop before the possibly long wait for the listener threads.
    for (QTimer* timer : m_timers)
        timer->stop();
    StopListeners();
}

QWidget* CroomseedDlg::control(int id) const
{
    // Searches all descendants by object name and returns nullptr when no widget has that id.
    return findChild<QWidget*>(QStringLiteral("id%1").arg(id));
}

ROOMSEED::OperationHost& CroomseedDlg::host() { return *m_host; }

void CroomseedDlg::BuildControls()
{
    const DialogUnits du(this);
    // Gives the widget the "id<id>" name that control() looks for.
    auto named = [](auto* w, int id) {
        w->setObjectName(QStringLiteral("id%1").arg(id));
        return w;
    };
    auto button = [&](const char* caption, int id) {
        auto* b = named(new QPushButton(QString::fromLatin1(caption), this), id);
        // Without auto-default, Enter never clicks the focused operation button; only OK, set as
        // default, answers Enter.
        b->setAutoDefault(false);
        return b;
    };
    auto check = [&](const char* caption, int id) { return named(new QCheckBox(QString::fromLatin1(caption), this), id); };
    auto edit = [&](int id) { return named(new QLineEdit(this), id); };

    // The operations, one button each.
    auto* operations = new QVBoxLayout;
    operations->setSpacing(du.cy(3));
    const struct {
        const char* caption;
        int id;
        void (CroomseedDlg::*handler)();
    } ops[] = {
        {"Randomize Occupancy", IDC_RANDOMIZE_OCCUPANCY, &CroomseedDlg::OnRandomizeOccupancy},
        {"Randomize Wakeup Calls", IDC_RANDOMIZE_WAKEUPS, &CroomseedDlg::OnRandomizeWakeupCalls},
        {"Post Random Inventory", IDC_POST_INVENTORY, &CroomseedDlg::OnPostRandomInventory},
        {"Randomize maid status", IDC_RANDOMIZE_MAID, &CroomseedDlg::OnRandomizeMaidStatus},
        {"Check in All", IDC_CHECK_IN_ALL, &CroomseedDlg::OnCheckInAll},
        {"Check out All", IDC_CHECK_OUT_ALL, &CroomseedDlg::OnCheckOutAll},
        {"Cancel all wakeups", IDC_CANCEL_WAKEUPS, &CroomseedDlg::OnCancelAllWakeups},
        {"Post random messages", IDC_POST_MESSAGES, &CroomseedDlg::OnPostRandomMessages},
        {"Post random text messages", IDC_POST_TEXT_MESSAGES, &CroomseedDlg::OnPostRandomTextMessages},
        {"Post random emergency alerts", IDC_POST_ALERTS, &CroomseedDlg::OnPostRandomAlerts},
    };
    // Each row of the table becomes one button, connected to its member handler.
    for (const auto& op : ops) {
        QPushButton* b = button(op.caption, op.id);
        // At least 110 dialog units wide, or wider if the caption needs it.
        b->setMinimumWidth(std::max(du.cx(110), b->sizeHint().width()));
        // The handler is copied into the lambda because ops lives only while BuildControls runs.
        const auto handler = op.handler;
        connect(b, &QAbstractButton::clicked, this, [this, handler] { (this->*handler)(); });
        operations->addWidget(b);
    }
    operations->addStretch(1);

    // Automation: interval, kinds of work, Start.
    auto* automation = new QGroupBox(QStringLiteral("Automation"), this);
    m_intervalEdit = edit(IDC_INTERVAL);
    m_intervalEdit->setFixedWidth(du.cx(30));
    m_intervalSpin = named(new CUpDown(this), IDC_INTERVAL_SPIN);
    m_startStop = button("Start", IDC_START_STOP);
    auto* intervalRow = new QHBoxLayout;
    intervalRow->addWidget(NewLabel(QStringLiteral("Interval (minutes)"), this));
    intervalRow->addStretch(1);
    intervalRow->addWidget(m_intervalEdit);
    intervalRow->addWidget(m_intervalSpin);
    auto* kinds = new QVBoxLayout;
    kinds->setSpacing(du.cy(2));
    for (const auto& k : {std::make_pair("Maid status", IDC_MAID_STATUS), std::make_pair("Wakeup calls", IDC_WAKEUP_CALLS),
                          std::make_pair("Voice messages", IDC_VOICE_MESSAGES),
                          std::make_pair("Text messages", IDC_TEXT_MESSAGES), std::make_pair("Inventory", IDC_INVENTORY),
                          std::make_pair("Occupancy", IDC_OCCUPANCY)})
        kinds->addWidget(check(k.first, k.second));
    auto* occupancyKinds = new QVBoxLayout;
    occupancyKinds->setSpacing(du.cy(2));
    // Indents the occupancy sub-options under the Occupancy box.
    occupancyKinds->setContentsMargins(du.cx(10), 0, 0, 0);
    for (const auto& k : {std::make_pair("Departure date", IDC_DEPARTURE_DATE), std::make_pair("Group ID", IDC_GROUP_ID),
                          std::make_pair("VIP", IDC_VIP), std::make_pair("Arrival date", IDC_ARRIVAL_DATE),
                          std::make_pair("DND", IDC_DND), std::make_pair("Set guest ID", IDC_GUEST_ID)})
        occupancyKinds->addWidget(check(k.first, k.second));
    auto* automationLayout = new QVBoxLayout(automation);
    automationLayout->addLayout(intervalRow);
    automationLayout->addLayout(kinds);
    automationLayout->addLayout(occupancyKinds);
    automationLayout->addStretch(1);
    automationLayout->addWidget(m_startStop, 0, Qt::AlignHCenter);
    m_startStop->setMinimumWidth(du.cx(50));

    // Hotel rooms: tenant, numbering, groups and lists, sample, Create.
    auto* rooms = new QGroupBox(QStringLiteral("Create Hotel Rooms"), this);
    m_tenant = named(new QComboBox(this), IDC_TENANT);
    // Not editable, so the text always comes from the list; index 0 is the "None" entry.
    m_tenant->setEditable(false);
    m_tenant->setMinimumWidth(du.cx(100));
    m_floors = edit(IDC_FLOORS);
    m_floorsSpin = named(new CUpDown(this), IDC_FLOORS_SPIN);
    m_rooms = edit(IDC_ROOMS);
    m_roomsSpin = named(new CUpDown(this), IDC_ROOMS_SPIN);
    m_mailboxPrefix = edit(IDC_MAILBOX_PREFIX);
    m_extensionPrefix = edit(IDC_EXTENSION_PREFIX);
    for (QLineEdit* e : {m_floors, m_rooms, m_mailboxPrefix, m_extensionPrefix})
        e->setFixedWidth(du.cx(36));
    m_create = button("Create", IDC_CREATE);
    m_create->setMinimumWidth(du.cx(50));
    m_sample = named(NewLabel(QString(), this), IDC_SAMPLE);
    auto* tenantRow = new QHBoxLayout;
    tenantRow->addWidget(NewLabel(QStringLiteral("Tenant"), this));
    tenantRow->addWidget(m_tenant, 1);
    auto* numbering = new QGridLayout;
    numbering->setVerticalSpacing(2);
    numbering->addWidget(NewLabel(QStringLiteral("Floors"), this), 0, 0);
    numbering->addLayout(SpinRow(m_floors, m_floorsSpin), 1, 0);
    numbering->addWidget(NewLabel(QStringLiteral("Rooms per-floor"), this), 0, 1);
    numbering->addLayout(SpinRow(m_rooms, m_roomsSpin), 1, 1);
    numbering->addWidget(NewLabel(QStringLiteral("Mailbox Prefix"), this), 2, 0);
    numbering->addWidget(m_mailboxPrefix, 3, 0);
    numbering->addWidget(NewLabel(QStringLiteral("Extension Prefix"), this), 2, 1);
    numbering->addWidget(m_extensionPrefix, 3, 1);
    auto* createRow = new QHBoxLayout;
    createRow->addStretch(1);
    createRow->addWidget(m_create);
    auto* roomsLayout = new QVBoxLayout(rooms);
    roomsLayout->addLayout(tenantRow);
    roomsLayout->addLayout(numbering);
    roomsLayout->addWidget(check("Create Groups", IDC_CREATE_GROUPS));
    roomsLayout->addWidget(check("Create Distribution Lists", IDC_CREATE_LISTS));
    roomsLayout->addStretch(1);
    roomsLayout->addWidget(m_sample);
    roomsLayout->addLayout(createRow);

    // The HTTP listener and OK.
    m_port = edit(IDC_PORT);
    m_port->setFixedWidth(du.cx(36));
    m_server = named(NewLabel(QStringLiteral("Server port"), this), IDC_SERVER);
    QPushButton* restart = button("Restart", IDC_RESTART);
    m_ok = named(new QPushButton(QStringLiteral("OK"), this), IDOK);
    m_ok->setDefault(true);
    m_ok->setMinimumWidth(du.cx(50));
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_port);
    bottom->addWidget(m_server);
    bottom->addWidget(restart);
    bottom->addStretch(1);
    bottom->addWidget(m_ok);

    auto* columns = new QHBoxLayout;
    columns->setSpacing(du.cx(7));
    columns->addLayout(operations);
    columns->addWidget(automation);
    columns->addWidget(rooms, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(du.cx(7), du.cy(7), du.cx(7), du.cy(7));
    layout->addLayout(columns, 1);
    layout->addLayout(bottom);

    // activated fires only on a user choice, not on setCurrentIndex, which is why OnCreateRooms
    // disables Create itself.
    connect(m_tenant, QOverload<int>::of(&QComboBox::activated), this, [this](int) { OnTenantChange(); });
    // Changing rooms or either prefix rebuilds the sample line; changing floors does not.
    for (QLineEdit* e : {m_rooms, m_mailboxPrefix, m_extensionPrefix})
        connect(e, &QLineEdit::textChanged, this, [this] { OnSampleChange(); });
    // clicked comes only from the user, so the setChecked calls in OnInitDialog do not run
    // OnOccupancyCheck.
    connect(control<QCheckBox>(IDC_OCCUPANCY), &QAbstractButton::clicked, this, [this] { OnOccupancyCheck(); });
    connect(m_startStop, &QAbstractButton::clicked, this, [this] { OnStartStop(); });
    connect(m_create, &QAbstractButton::clicked, this, [this] { OnCreateRooms(); });
    connect(restart, &QAbstractButton::clicked, this, [this] { OnRestartServer(); });
    connect(m_ok, &QAbstractButton::clicked, this, [this] { accept(); });
}

void CroomseedDlg::OnInitDialog()
{
    setWindowIcon(ProgramIcon());

    m_floors->setMaxLength(4);
    m_rooms->setMaxLength(4);
    m_mailboxPrefix->setMaxLength(4);
    m_floorsSpin->setBuddy(m_floors);
    // Ranges for the up-down controls: floors 1 to 10, rooms 1 to 50, interval 3 to 90 minutes.
    m_floorsSpin->setRange(1, 10);
    m_roomsSpin->setBuddy(m_rooms);
    m_roomsSpin->setRange(1, 50);
    m_intervalSpin->setBuddy(m_intervalEdit);
    m_intervalSpin->setRange(3, 90);

    m_intervalEdit->setText(QStringLiteral("10"));
    m_floors->setText(QStringLiteral("3"));
    m_rooms->setText(QStringLiteral("50"));
    m_mailboxPrefix->setText(QString());
    m_extensionPrefix->setText(QStringLiteral("7"));
    // Arrival date, guest ID, voice, text and inventory start unchecked.
    for (int id : {IDC_OCCUPANCY, IDC_MAID_STATUS, IDC_WAKEUP_CALLS, IDC_DEPARTURE_DATE, IDC_VIP, IDC_GROUP_ID, IDC_DND})
        control<QCheckBox>(id)->setChecked(true);
    // Create stays off until a tenant other than "None" is chosen.
    m_create->setEnabled(false);
    m_port->setText(QString::number(kStartPort));

    // Index 0 means no tenant to OnTenantChange and OnCreateRooms.
    m_tenant->addItem(QStringLiteral("None"));
    try {
        for (const auto& tenant : DBACCESS::ListTenants("tenant"))
            m_tenant->addItem(FromStd(tenant.second));
    } catch (const std::exception& e) {
        // A failed read leaves "None" only.
        LogDBError(PL_FUNC, __LINE__, ROOMSEED::ShownError(e));
        // Drops any tenants added before the failure, so no partial list is shown.
        while (m_tenant->count() > 1)
            m_tenant->removeItem(1);
    }
    m_tenant->setCurrentIndex(0);

    // This may disable every control; the listener below still starts.
    CheckNameDatabase();

    m_sample->setText(QString());
    m_server->setText(QStringLiteral("Server: http://127.0.0.3:%1").arg(kStartPort));
    // The shutdown event must exist before any listener runs, because OnRestartServer pulses it.
    m_shutdown.Create(ROOMSEED::kRestServerShutdownEvent);
    StartListener(kStartPort);
}

void CroomseedDlg::CheckNameDatabase()
{
    // This path is used only in the message; the check itself opens RandomGuest on the data
    // directory.
    const std::string path = PLUTIL::GetDataPath("\\DATABASE", "guestgen.sdb");
    // A file that is no names database draws empty names for every guest: refused as a missing one.
    const std::string problem = GUEST_GENERATOR::RandomGuest(PLUTIL::GetDataPath("DATABASE")).Unreadable();
    // An empty problem means the database is usable.
    if (problem.empty())
        return;
    // snprintf truncates messages longer than the buffer.
    char text[4096];
    if (!PLATFORM::FileExists(path))
        std::snprintf(text, sizeof text, "Unable to find\r\n%s", PLATFORM::NativePath(path).c_str());
    else
        std::snprintf(text, sizeof text, "Unable to read\r\n%s (%s)", PLATFORM::NativePath(path).c_str(),
                      problem.c_str());
    m_prompts->Notice(this, FromStd(text), QStringLiteral("Missing database"));
    // Disables every descendant, then re-enables OK, so closing is all that is left.
    for (QWidget* child : findChildren<QWidget*>())
        child->setEnabled(false);
    m_ok->setEnabled(true);
}

void CroomseedDlg::OnTenantChange()
{
    if (m_tenant->currentIndex() == 0) {
        m_create->setEnabled(false);
        m_sample->setText(QString());
        return;
    }
    // With floors or rooms not positive, Create keeps whatever state it had.
    if (Number(m_floors) > 0 && Number(m_rooms) > 0) {
        m_create->setEnabled(true);
        OnSampleChange();
    }
}

void CroomseedDlg::OnSampleChange()
{
    // Returns without change while any of these controls is missing.
    if (!m_floors || !m_rooms || !m_mailboxPrefix || !m_sample)
        return;
    const std::string prefix = ToStd(m_mailboxPrefix->text());
    // Computed as long long so that adding 1 cannot overflow int32_t. With prefix "12" and 50
    // rooms, the text is "Sample: 121001 - 121051".
    const long long last = static_cast<long long>(Number(m_rooms)) + 1;
    char text[128];
    std::snprintf(text, sizeof text, "Sample: %s1%03d - %s1%03lld", prefix.c_str(), 1, prefix.c_str(), last);
    m_sample->setText(FromStd(text));
}

void CroomseedDlg::OnOccupancyCheck()
{
    const bool on = Checked(IDC_OCCUPANCY);
    // Guest ID is never disabled here. Arrival date is enabled or disabled but keeps its check
    // state, while the other four also follow the Occupancy box's check.
    for (int id : {IDC_GROUP_ID, IDC_DEPARTURE_DATE, IDC_VIP, IDC_ARRIVAL_DATE, IDC_DND})
        control(id)->setEnabled(on);
    for (int id : {IDC_GROUP_ID, IDC_DEPARTURE_DATE, IDC_VIP, IDC_DND})
        control<QCheckBox>(id)->setChecked(on);
}

bool CroomseedDlg::Checked(int id) const
{
    // A missing box reads as unchecked.
    const auto* box = control<QCheckBox>(id);
    return box && box->isChecked();
}

template <class Work>
ROOMSEED::RunEnd CroomseedDlg::RunWork(Work&& work)
{
    // The counter is raised for the call and lowered on every exit, including exceptions. Nested
    // runs, such as a timer firing during a modal operation, stack up, and close, OK and Esc are
    // refused while m_busy > 0.
    struct Busy {
        explicit Busy(int& n) : count(n) { ++count; }
        ~Busy() { --count; }
        int& count;
    } busy(m_busy);
    try {
        // Returns the work's own result; any exception becomes one report and NotRun.
        return work();
    } catch (const std::exception& e) {
        Report(ROOMSEED::ShownError(std::string(e.what())));
    } catch (...) {
        Report("The operation ended with an unknown failure.");
    }
    return ROOMSEED::RunEnd::NotRun;
}

void CroomseedDlg::OnRandomizeOccupancy()
{
    RunWork([this] {
        COccupancyDlg dialog(*m_host, m_work.occupancy, this);
        // The modal dialog runs the occupancy work; this run counts as Finished once it closes,
        // whatever happened inside.
        dialog.exec();
        return ROOMSEED::RunEnd::Finished;
    });
}

void CroomseedDlg::OnRandomizeWakeupCalls()
{
    RunWork([this] { return m_work.wakeups(*m_host); });
}

void CroomseedDlg::OnPostRandomInventory()
{
    RunWork([this] { return m_work.inventory(*m_host); });
}

void CroomseedDlg::OnRandomizeMaidStatus()
{
    // Asked before RunWork; the answer decides whether checked-out rooms are included.
    const bool include = m_prompts->AskYesNo(this, QStringLiteral("Include checked out rooms?"), QStringLiteral("Attention"));
    RunWork([this, include] { return m_work.maidStatus(*m_host, include); });
}

void CroomseedDlg::OnCheckInAll()
{
    RunWork([this] { return m_work.checkInAll(*m_host); });
}

void CroomseedDlg::OnCheckOutAll()
{
    RunWork([this] { return m_work.checkOutAll(*m_host); });
}

void CroomseedDlg::OnCancelAllWakeups()
{
    RunWork([this] { return m_work.cancelAllWakeups(*m_host); });
}

void CroomseedDlg::OnPostRandomMessages()
{
    RunWork([this] { return m_work.messages(*m_host); });
}

void CroomseedDlg::OnPostRandomTextMessages()
{
    RunWork([this] { return m_work.textMessages(*m_host); });
}

void CroomseedDlg::OnPostRandomAlerts()
{
    RunWork([this] { return m_work.alerts(*m_host); });
}

void CroomseedDlg::OnCreateRooms()
{
    if (m_tenant->currentIndex() <= 0)
        return;
    ROOMSEED::CreateRoomsInput input;
    input.tenantName = ToStd(m_tenant->currentText());
    input.floors = Number(m_floors);
    input.roomsPerFloor = Number(m_rooms);
    input.mailboxPrefix = ToStd(m_mailboxPrefix->text());
    input.extensionPrefix = ToStd(m_extensionPrefix->text());
    input.createGroups = Checked(IDC_CREATE_GROUPS);
    input.createDistributionLists = Checked(IDC_CREATE_LISTS);
    // input is captured by reference, which is valid because the call completes before it goes out
    // of scope.
    const ROOMSEED::RunEnd end = RunWork([this, &input] { return m_work.createRooms(*m_host, input); });
    // Only a finished run resets the tenant to "None"; after any other end the inputs stay for
    // another try.
    if (end == ROOMSEED::RunEnd::Finished) {
        m_tenant->setCurrentIndex(0);
        m_create->setEnabled(false);
    }
}

ROOMSEED::OccupancyChoices CroomseedDlg::AutomationChoices() const
{
    ROOMSEED::OccupancyChoices choices;
    choices.maidStatus = Checked(IDC_MAID_STATUS);
    choices.dnd = Checked(IDC_DND);
    choices.vip = Checked(IDC_VIP);
    choices.departureDate = Checked(IDC_DEPARTURE_DATE);
    choices.group = Checked(IDC_GROUP_ID);
    choices.arrivalDate = Checked(IDC_ARRIVAL_DATE);
    choices.guestId = Checked(IDC_GUEST_ID);
    // Automation never sends name recordings, greetings, voice messages or text messages through
    // the occupancy pass.
    choices.nameRecording = false;
    choices.greeting = false;
    choices.voiceMessage = false;
    choices.textMessage = false;
    return choices;
}

void CroomseedDlg::AutoRandomizeOccupancy()
{
    const ROOMSEED::OccupancyChoices choices = AutomationChoices();
    RunWork([this, &choices] {
        // The callback handed to the pass stops timer 2.
        return m_work.occupancy(*m_host, ROOMSEED::OccupancyPass::Automation, choices, [this] { KillTimer(2); });
    });
}

void CroomseedDlg::OnStartStop()
{
    if (m_running) {
        m_running = false;
        // Stopping also cancels work timers still pending from the current round.
        for (int id = 0; id < kTimerCount; ++id)
            KillTimer(id);
        m_startStop->setText(QStringLiteral("Start"));
        m_intervalEdit->setEnabled(true);
        m_intervalSpin->setEnabled(true);
        return;
    }
    // Accepted only from 1 to kMaxIntervalMinutes; otherwise automation stays off. Ten minutes
    // becomes 600000 ms, and the first round comes through timer 0 a second after Start.
    const int32_t minutes = Number(m_intervalEdit);
    m_interval = minutes;
    if (minutes <= 0 || minutes > kMaxIntervalMinutes)
        return;
    m_interval = minutes * 60000;
    SetTimer(0, 1000);
    m_startStop->setText(QStringLiteral("Stop"));
    m_intervalEdit->setEnabled(false);
    m_intervalSpin->setEnabled(false);
    m_running = true;
}

void CroomseedDlg::OnTimer(int id)
{
    switch (id) {
    // Timer 0 fires once after Start: it arms the repeating timer 1 and falls through, so the
    // first round runs at once.
    case 0:
        KillTimer(0);
        SetTimer(1, m_interval);
        [[fallthrough]];
    case 1: {
        // Timer 1 is re-armed below only while m_running is set.
        KillTimer(id);
        // If the service is down, this round arms no work, but the cycle continues.
        if (ServiceRunning()) {
            if (Checked(IDC_OCCUPANCY))
                SetTimer(2, 2);
            // Work timers are staggered, and each checked kind doubles the delay for the next.
            // With everything checked, occupancy fires after 2 ms, maid after 30 s, voice after 60
            // s, text after 120 s, inventory after 240 s and wakeups after 480 s. With maid
            // unchecked, voice fires after 30 s instead.
            int delay = 30 * 1000;
            if (Checked(IDC_MAID_STATUS)) {
                SetTimer(4, 30 * 1000);
                delay = 60 * 1000;
            }
            if (Checked(IDC_VOICE_MESSAGES)) {
                SetTimer(6, delay);
                delay *= 2;
            }
            if (Checked(IDC_TEXT_MESSAGES)) {
                SetTimer(7, delay);
                delay *= 2;
            }
            if (Checked(IDC_INVENTORY)) {
                SetTimer(5, delay);
                delay *= 2;
            }
            if (Checked(IDC_WAKEUP_CALLS))
                SetTimer(3, delay);
        }
        if (m_running)
            SetTimer(1, m_interval);
        break;
    }
    case 2:
        KillTimer(2);
        AutoRandomizeOccupancy();
        break;
    case 3:
        KillTimer(3);
        OnRandomizeWakeupCalls();
        break;
    case 4:
        KillTimer(4);
        // Automated maid runs leave out checked-out rooms without asking, unlike the button.
        RunWork([this] { return m_work.maidStatus(*m_host, false); });
        break;
    case 5:
        KillTimer(5);
        OnPostRandomInventory();
        break;
    case 6:
        KillTimer(6);
        OnPostRandomMessages();
        break;
    case 7:
        KillTimer(7);
        OnPostRandomTextMessages();
        break;
    default:
        break;
    }
}

void CroomseedDlg::SetTimer(int id, int milliseconds)
{
    // Ids outside the array are ignored; start() on a running timer restarts it with the new
    // period.
    if (id >= 0 && id < kTimerCount)
        m_timers[id]->start(milliseconds);
}

void CroomseedDlg::KillTimer(int id)
{
    if (id >= 0 && id < kTimerCount)
        m_timers[id]->stop();
}

bool CroomseedDlg::timerArmed(int id) const { return id >= 0 && id < kTimerCount && m_timers[id]->isActive(); }

// Returns -1 for an id outside the array.
int CroomseedDlg::timerPeriod(int id) const { return id >= 0 && id < kTimerCount ? m_timers[id]->interval() : -1; }

bool CroomseedDlg::timerSingleShot(int id) const { return id >= 0 && id < kTimerCount && m_timers[id]->isSingleShot(); }

void CroomseedDlg::OnRestartServer()
{
    // Ignores a nested call while the pause below runs.
    if (m_restarting)
        return;
    m_restarting = true;
    // Raised directly, not through RunWork, so closing waits for the restart as well.
    ++m_busy;
    // Signals the running listener to stop; it reports its end through its ended flag.
    PLATFORM::PulseEvent(m_shutdown.Handle());
    {
        // The old server stops meanwhile; timers still run, input waits.
        QEventLoop pause;
        QTimer::singleShot(static_cast<int>(m_work.restartPause.count()), &pause, &QEventLoop::quit);
        // Clicks and keys are held until the pause ends, while timers and painting go on; the
        // pause lasts m_work.restartPause.
        pause.exec(QEventLoop::ExcludeUserInputEvents);
    }
    // Only listeners that have ended are joined. One still running stays in the list and runs next
    // to the new one, instead of blocking the window.
    JoinEndedListeners();
    const QString typed = m_port->text();
    const int32_t port = PLATFORM::Atoi(ToStd(typed));
    // Ports 1025 to 65535 start a listener, so 8081 starts one and 80 leaves the server disabled.
    // The label shows the port as typed.
    if (port > 1024 && port <= 65535) {
        StartListener(port);
        m_server->setText(QStringLiteral("Server: http://127.0.0.3:%1").arg(typed));
    } else {
        m_server->setText(QStringLiteral("Server: disabled"));
    }
    --m_busy;
    m_restarting = false;
}

void CroomseedDlg::StartListener(int32_t port)
{
    // Shared between the thread and its list entry and set when the body returns or throws; the
    // shared_ptr keeps it alive for both.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    // The thread runs its own copy of the callable and never reads m_work.
    std::function<void(int32_t)> body = m_work.listener;
    std::thread thread([body, port, ended] {
        try {
            // With no listener callable, the thread ends at once and is marked ended.
            if (body)
                body(port);
        } catch (...) {
            // The listener ends silently, as when its port cannot be bound.
        }
        ended->store(true);
    });
    // Every entry must be joined or detached before removal, because destroying a joinable
    // std::thread ends the program.
    m_listeners.push_back(Listener{std::move(thread), ended});
}

void CroomseedDlg::JoinEndedListeners()
{
    // erase returns the next entry, so the loop advances without skipping one.
    for (auto it = m_listeners.begin(); it != m_listeners.end();) {
        if (it->ended->load()) {
            it->thread.join();
            it = m_listeners.erase(it);
        } else {
            ++it;
        }
    }
}

int CroomseedDlg::liveListeners() const
{
    int live = 0;
    for (const Listener& l : m_listeners)
        live += l.ended->load() ? 0 : 1;
    return live;
}

void CroomseedDlg::StopListeners()
{
    // Asks the listeners to stop, then polls every 20 ms for up to kListenerStopLimit.
    if (m_work.stopListeners)
        m_work.stopListeners();
    const auto limit = std::chrono::steady_clock::now() + kListenerStopLimit;
    while (liveListeners() > 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Ended threads are joined; one still running is logged and detached, since destroying it
    // while joinable would end the program.
    for (Listener& l : m_listeners) {
        if (l.ended->load()) {
            l.thread.join();
        } else {
            TraceLog(kRoomseedModule, 1, "The HTTP listener did not stop; left running", "CroomseedDlg::StopListeners",
                     __LINE__);
            l.thread.detach();
        }
    }
    m_listeners.clear();
}

bool CroomseedDlg::ServiceRunning()
{
    // An injected check takes precedence over the platform's service query.
    return m_work.serviceRunning ? m_work.serviceRunning() : PLUTIL::IsServiceRunning(kService);
}

void CroomseedDlg::Report(const std::string& line)
{
    // Every report is traced at level 1 before it is shown.
    TraceLog(kRoomseedModule, 1, line, "CroomseedDlg::Report", __LINE__);
    if (!m_notice) {
        // Not owned by the dialog: a disabled dialog must not disable its notice.
        m_notice = std::make_unique<QMessageBox>(QMessageBox::NoIcon, QStringLiteral("Room Seed"), QString(),
                                                 QMessageBox::Ok);
        m_notice->setTextFormat(Qt::PlainText);
        // Non-modal, so the dialog and its timers keep running while the notice is open; a later
        // report replaces the text in the same box.
        m_notice->setModal(false);
        m_notice->setWindowModality(Qt::NonModal);
    }
    m_notice->setText(BoxText(FromStd(line)));
    m_notice->show();
    m_notice->raise();
}

void CroomseedDlg::closeEvent(QCloseEvent* event)
{
    // The window cannot close while an operation or a restart is running.
    if (m_busy > 0)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

void CroomseedDlg::reject()
{
    // Esc and the window's Cancel path are refused while busy.
    if (m_busy == 0)
        QDialog::reject();
}

void CroomseedDlg::accept()
{
    // OK does nothing while busy.
    if (m_busy == 0)
        QDialog::accept();
}
