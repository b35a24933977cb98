#pragma once
// roomseed's main window (dialog 102): the bulk room operations, room creation, the automation
// timer and the local HTTP listener. The work itself lives in roomseed_core; this class only
// wires the controls to it and hosts its progress windows and questions.
#include "operation_host.h"
#include "prompts.h"
#include "roomseed_work.h"

#include "foundation/semaphore.h"

#include <QDialog>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class CUpDown;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QTimer;

class CroomseedDlg : public QDialog {
    Q_OBJECT

public:
    // Control ids; each control's objectName is "id" followed by its number.
    enum ControlId {
        IDOK = 1,
        IDC_TENANT = 1000,
        IDC_FLOORS = 1001,
        IDC_FLOORS_SPIN = 1002,
        IDC_ROOMS = 1003,
        IDC_ROOMS_SPIN = 1004,
        IDC_MAILBOX_PREFIX = 1005,
        IDC_CREATE = 1006,
        IDC_RANDOMIZE_OCCUPANCY = 1007,
        IDC_RANDOMIZE_WAKEUPS = 1008,
        IDC_POST_INVENTORY = 1009,
        IDC_SAMPLE = 1010,
        IDC_CHECK_IN_ALL = 1011,
        IDC_CHECK_OUT_ALL = 1012,
        IDC_OCCUPANCY = 1013,
        IDC_CREATE_GROUPS = 1014,
        IDC_CREATE_LISTS = 1015,
        IDC_DEPARTURE_DATE = 1016,
        IDC_EXTENSION_PREFIX = 1017,
        IDC_GUEST_ID = 1019,
        IDC_DND = 1020,
        IDC_VIP = 1021,
        IDC_MAID_STATUS = 1022,
        IDC_RANDOMIZE_MAID = 1023,
        IDC_INTERVAL = 1026,
        IDC_INTERVAL_SPIN = 1027,
        IDC_START_STOP = 1028,
        IDC_CANCEL_WAKEUPS = 1029,
        IDC_POST_MESSAGES = 1030,
        IDC_VOICE_MESSAGES = 1031,
        IDC_TEXT_MESSAGES = 1032,
        IDC_POST_TEXT_MESSAGES = 1033,
        IDC_INVENTORY = 1034,
        IDC_WAKEUP_CALLS = 1035,
        IDC_POST_ALERTS = 1039,
        IDC_GROUP_ID = 1040,
        IDC_ARRIVAL_DATE = 1041,
        IDC_PORT = 1042,
        IDC_RESTART = 1043,
        IDC_SERVER = 1044,
    };
    // Automation timer ids 0 to 7.
    enum { kTimerCount = 8 };
    // The longest interval whose milliseconds still fit a 32-bit timer period.
    static constexpr int32_t kMaxIntervalMinutes = 35791;

    // prompts: where message boxes go (nullptr: real message boxes). work: what the buttons and
    // timers run.
    explicit CroomseedDlg(Prompts* prompts = nullptr, const RoomseedWork& work = RoomseedWork(),
                          QWidget* parent = nullptr);
    // Stops the HTTP listener threads and waits for them.
    ~CroomseedDlg() override;

    QWidget* control(int id) const;
    template <class T>
    T* control(int id) const { return qobject_cast<T*>(control(id)); }

    // The surroundings of the operations run from this dialog.
    ROOMSEED::OperationHost& host();

    // Handlers, as the controls call them.
    void OnTenantChange();
    void OnSampleChange();
    void OnOccupancyCheck();
    void OnRandomizeOccupancy();
    void OnRandomizeWakeupCalls();
    void OnPostRandomInventory();
    void OnRandomizeMaidStatus();
    void OnCheckInAll();
    void OnCheckOutAll();
    void OnCancelAllWakeups();
    void OnPostRandomMessages();
    void OnPostRandomTextMessages();
    void OnPostRandomAlerts();
    void OnCreateRooms();
    void OnStartStop();
    void OnRestartServer();
    void OnTimer(int id);
    void AutoRandomizeOccupancy();

    // The timer bank: arming a running id restarts it; 1 is periodic, every other id one shot.
    void SetTimer(int id, int milliseconds);
    void KillTimer(int id);
    bool timerArmed(int id) const;
    int timerPeriod(int id) const;
    bool timerSingleShot(int id) const;

    int32_t interval() const { return m_interval; }
    bool running() const { return m_running; }
    // Operations under way (nested ones count each).
    int busy() const { return m_busy; }
    // Listener threads not yet ended.
    int liveListeners() const;
    // The notice of Report (nullptr until the first report).
    QMessageBox* notice() const { return m_notice.get(); }

    // Closing is refused while work runs.
    void reject() override;
    void accept() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    class Host;

    void BuildControls();
    void OnInitDialog();
    void CheckNameDatabase();
    template <class Work>
    ROOMSEED::RunEnd RunWork(Work&& work);
    void StartListener(int32_t port);
    void JoinEndedListeners();
    void StopListeners();
    ROOMSEED::OccupancyChoices AutomationChoices() const;
    bool Checked(int id) const;
    void Report(const std::string& line);
    bool ServiceRunning();

    std::unique_ptr<Prompts> m_ownPrompts;
    Prompts* m_prompts;
    RoomseedWork m_work;
    std::unique_ptr<Host> m_host;

    int32_t m_interval = 10;
    bool m_running = false;
    int m_busy = 0;
    bool m_restarting = false;
    QTimer* m_timers[kTimerCount] = {};

    SEMAPHORE::EventSemaphore m_shutdown;
    struct Listener {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    std::vector<Listener> m_listeners;

    std::unique_ptr<QMessageBox> m_notice;

    QComboBox* m_tenant = nullptr;
    QLineEdit* m_floors = nullptr;
    QLineEdit* m_rooms = nullptr;
    QLineEdit* m_mailboxPrefix = nullptr;
    QLineEdit* m_extensionPrefix = nullptr;
    QLineEdit* m_intervalEdit = nullptr;
    QLineEdit* m_port = nullptr;
    CUpDown* m_floorsSpin = nullptr;
    CUpDown* m_roomsSpin = nullptr;
    CUpDown* m_intervalSpin = nullptr;
    QPushButton* m_create = nullptr;
    QPushButton* m_startStop = nullptr;
    QPushButton* m_ok = nullptr;
    QLabel* m_sample = nullptr;
    QLabel* m_server = nullptr;
};
