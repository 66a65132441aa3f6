#pragma once
// The panel in the main window's top corner where the user signs in to the platform and, once
// signed in, sees the account's name, level, online hours, points and photo, with buttons to the
// account's settings page and the platform's activity page.  The sign-in runs on the service
// thread; its result comes back to the main window (WM_LOGIN_RESULT), which hands it here.
// GUI thread only.

#include "skin/skinbutton.h"
#include "skin/skinedit.h"
#include "skin/skinframe.h"
#include "skin/skinstatic.h"

#include <QTimer>

#include <cstdint>
#include <string>

struct USERINFO;
class IMainWindowPort;

class CUserInfoFrame : public CSkinFrame {
    Q_OBJECT

public:
    enum : int {
        IDC_SETTINGS = 1015,
        IDC_ACTIVITY = 1002,
        IDC_SIGN_OUT = 1003,
        IDC_FACE_FRAME = 1018,
        IDC_PHOTO = 1016,
        IDC_NAME = 1098,
        IDC_PASSWORD = 1099,
        IDC_NAME_LABEL = 1101,
        IDC_PASSWORD_LABEL = 1102,
        IDC_SIGN_IN = 1019,
        IDC_FORGOT = 1020,
        IDC_REGISTER = 1021,
        IDC_USER_TEXT = 1103,
        IDC_WAIT_IMAGE = 1174,
        IDC_WAIT_TEXT = 1175,
    };
    enum ViewState : int { kSignInForm = 0, kSigningIn = 1, kSignedIn = 2 };

    explicit CUserInfoFrame(QWidget* parent = nullptr);

    // Where the sign-in answers (the main window); null: nobody is told.
    void SetReplyWindow(IMainWindowPort* window) { m_replyWindow = window; }

    // The folder that holds data/, where the sign-in saves the user's photo.
    void SetProgramFolder(const std::string& folder) { m_programFolder = folder; }

    // Signs the saved user in at start.
    void AutoLogin(const std::u16string& userName, const std::u16string& password);
    // The sign-in's answer: 0 shows the user, anything else the text in a box.
    void OnLoginResult(int code, const QString& text);
    void ShowUserInfo(const USERINFO& info);
    void OpenRegisterPage();
    void SetViewState(int state);
    // The panel's commands (the button ids).
    void OnCommand(int id);

    bool LoadSkin(const QString& name) override;
    bool DrawSkin(QPainter* target, QImage* cache) override;
    void UpdateRegion(const QImage& cache) override;

    bool IsSignedIn() const { return m_bSignedIn; }
    int ViewStateShown() const { return m_nViewState; }
    QString UserText() const { return m_userText->text(); }
    CSkinEdit* NameEdit() const { return m_nameEdit; }
    CSkinEdit* PasswordEdit() const { return m_passwordEdit; }
    CSkinStatic* Photo() const { return m_photo; }
    QWidget* Control(int id) const;

    // The account settings page's address for a user: the name percent-escaped as UTF-8, the
    // password only in its scrambled hex form.
    static QString SettingsPageUrl(const std::string& userName, const std::string& password);

protected:
    bool OnInitDialog() override;
    void resizeEvent(QResizeEvent* event) override;
    void accept() override;  // Enter signs in while signed out
    void reject() override {}

private:
    void SignIn();
    void StartLogin(const std::string& name, const std::string& password);
    void OnOnlineTimer();

    CSkinButton* m_settings;
    CSkinButton* m_activity;
    CSkinButton* m_signOut;
    CSkinStatic* m_faceFrame;
    CSkinStatic* m_photo;
    CSkinEdit* m_nameEdit;
    CSkinEdit* m_passwordEdit;
    CSkinStatic* m_nameLabel;
    CSkinStatic* m_passwordLabel;
    CSkinButton* m_signIn;
    CSkinButton* m_forgot;
    CSkinButton* m_register;
    CSkinStatic* m_userText;
    CSkinStatic* m_waitImage;
    CSkinStatic* m_waitText;
    QTimer m_onlineTimer;
    IMainWindowPort* m_replyWindow = nullptr;
    std::string m_programFolder = ".";
    int m_nViewState = kSignInForm;
    bool m_bSignedIn = false;
};
