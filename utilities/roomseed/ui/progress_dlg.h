#pragma once
// The modeless progress window of roomseed's long operations (dialog 101): a status line, a bar
// with a percent text and Cancel. A top-level window without parent: while shown it disables its
// owner (when the owner was enabled) and enables it again when it goes. Cancel only sets a flag.
#include "operation_host.h"

#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;

class CProgressDlg : public QDialog, public ROOMSEED::Progress {
    Q_OBJECT

public:
    enum ControlId {
        IDCANCEL = 2,
        IDC_PROGRESS = 103,
        IDC_STATUS = 104,
        IDC_PERCENT = 105,
    };

    // owner: the window disabled while this one is shown (nullptr: none).
    CProgressDlg(const std::string& caption, QWidget* owner);
    ~CProgressDlg() override;

    QWidget* control(int id) const;
    template <class T>
    T* control(int id) const { return qobject_cast<T*>(control(id)); }

    // ROOMSEED::Progress
    void Show() override;
    void SetRange(int32_t upper) override;
    int32_t StepIt() override;
    void PumpMessages() override;
    bool TakeCancelled() override;
    void SetStatus(const std::string& text) override;
    void Close() override;

    // Cancel: sets the flag; the window stays.
    void OnCancel();
    bool ownerDisabled() const { return m_ownerDisabled; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void UpdatePercent(int32_t position);

    QPointer<QWidget> m_owner;
    bool m_cancelVisible = true;
    int32_t m_lower = 0;
    int32_t m_upper = 100;
    int32_t m_step = 1;
    bool m_cancelled = false;
    bool m_ownerDisabled = false;
    bool m_shown = false;

    QLabel* m_status = nullptr;
    QLabel* m_percent = nullptr;
    QProgressBar* m_bar = nullptr;
    QPushButton* m_cancel = nullptr;
};
