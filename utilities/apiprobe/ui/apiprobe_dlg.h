#pragma once
// apiprobe's main window (dialog 102): method, URL, header grid, body and credentials on the left,
// status, headers, cookies and body of the answer on the right.
#include "probe_core.h"
#include "prompts.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <string>

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QPushButton;
class QTableWidget;

class CapiprobeDlg : public QDialog {
    Q_OBJECT

public:
    // Control ids; each control's objectName is "id" followed by its number.
    enum ControlId {
        IDOK = 1,                    // "Exit"
        IDC_HEADER_GRID = 1002,
        IDC_REQUEST_BODY = 1004,
        IDC_RESPONSE_HEADERS = 1005,
        IDC_METHOD = 1006,
        IDC_URL = 1008,
        IDC_SEND = 1010,
        IDC_RESPONSE_BODY = 1011,
        IDC_STATUS = 1012,
        IDC_API_VERSION = 1014,
        IDC_USERNAME = 1015,
        IDC_PASSWORD = 1016,
        IDC_COOKIES = 1017,
        IDC_API_KEY = 1018,
        IDC_RESET = 1019,
        IDC_BASIC = 1021,
        IDC_QUILLON = 1022,
        IDC_ADMIN = 1023,
        IDC_OAUTH2 = 1024,
    };
    enum { IDM_ABOUTBOX = 16 };

    // prompts: where message boxes go (nullptr: real message boxes).
    explicit CapiprobeDlg(Prompts* prompts = nullptr, QWidget* parent = nullptr);
    ~CapiprobeDlg() override;

    QWidget* control(int id) const;
    template <class T>
    T* control(int id) const { return qobject_cast<T*>(control(id)); }

    // Exchange time-outs (20 s each unless a test shortens them).
    void setTimeouts(const APIPROBE::Timeouts& timeouts) { m_timeouts = timeouts; }
    // The held session and token (empty when none).
    const std::string& session() const { return m_session; }
    const std::string& token() const { return m_token; }
    bool busy() const { return m_busy; }

    // Handlers, as the controls call them.
    void OnSend();
    void OnMethodChange();
    void OnReset();
    void OnSysCommand(int command);
    void SendHttpRequest();
    void SendWebSocketRequest();

protected:
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void reject() override;

private:
    void OnInitDialog();
    void BuildControls();
    void ClearResponse();
    bool TakeUrl(std::string& url);
    APIPROBE::RequestInput GatherInput() const;
    void ApplySession(const APIPROBE::SessionUpdate& update);
    void ShowCookies(const APIPROBE::HttpResult& result);
    void ShowBody(const std::string& text);
    // Runs work on a worker thread while the window takes no input; returns when it is done.
    void RunExchange(const std::function<void()>& work);
    void Attention(const std::string& text);

    std::unique_ptr<Prompts> m_ownPrompts;
    Prompts* m_prompts;
    APIPROBE::Timeouts m_timeouts;
    bool m_busy = false;

    std::string m_session;
    std::string m_token;
    APIPROBE::CookieOrigin m_cookieOrigin;

    QLineEdit* m_userName = nullptr;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_apiKey = nullptr;
    QLabel* m_apiKeyLabel = nullptr;
    QPushButton* m_reset = nullptr;
    QRadioButton* m_basic = nullptr;
    QRadioButton* m_oauth = nullptr;
    QRadioButton* m_admin = nullptr;
    QRadioButton* m_quillon = nullptr;
    QPushButton* m_exit = nullptr;
    QComboBox* m_method = nullptr;
    QComboBox* m_url = nullptr;
    QPushButton* m_send = nullptr;
    QComboBox* m_apiVersion = nullptr;
    QTableWidget* m_headerGrid = nullptr;
    QPlainTextEdit* m_requestBody = nullptr;
    QLabel* m_status = nullptr;
    QTableWidget* m_responseHeaders = nullptr;
    QTableWidget* m_cookies = nullptr;
    QPlainTextEdit* m_responseBody = nullptr;
};
