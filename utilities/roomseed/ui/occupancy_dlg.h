#pragma once
// The "Randomize Occupancy" dialog (dialog 106): the choices of one occupancy pass. OK runs the
// pass and closes the dialog, unless the pass was cancelled in its progress window.
#include "occupancy.h"
#include "operation_host.h"

#include <QDialog>

#include <functional>

class COccupancyDlg : public QDialog {
    Q_OBJECT

public:
    enum ControlId {
        IDOK = 1,
        IDCANCEL = 2,
        IDC_DEPARTURE_DATE = 1016,
        IDC_NAME_RECORDING = 1017,
        IDC_GREETING = 1018,
        IDC_GUEST_ID = 1019,
        IDC_DND = 1020,
        IDC_VIP = 1021,
        IDC_MAID_STATUS = 1022,
        IDC_VOICE_MESSAGE = 1031,
        IDC_TEXT_MESSAGE = 1032,
        IDC_GROUP = 1040,
        IDC_ARRIVAL_DATE = 1041,
    };
    using Pass = std::function<ROOMSEED::RunEnd(ROOMSEED::OperationHost&, ROOMSEED::OccupancyPass,
                                                const ROOMSEED::OccupancyChoices&, const std::function<void()>&)>;

    COccupancyDlg(ROOMSEED::OperationHost& host, Pass pass, QWidget* parent = nullptr);

    QWidget* control(int id) const;
    template <class T>
    T* control(int id) const { return qobject_cast<T*>(control(id)); }

    // The choices of the boxes as they stand.
    ROOMSEED::OccupancyChoices Choices() const;
    void OnOK();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    bool Checked(int id) const;

    ROOMSEED::OperationHost& m_host;
    Pass m_pass;
    bool m_passRunning = false;
};
