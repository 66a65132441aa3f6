/*
 * Signs the user in and shows the account, switching one panel between a form, a waiting picture
 * and the signed-in view. SignIn and AutoLogin both go through StartLogin, which hands the request
 * to the common thread. The answer arrives in OnLoginResult, which either fills the view through
 * ShowUserInfo or shows the error and brings the form back. SetViewState decides what is visible,
 * while the separate flag m_bSignedIn decides whether Enter signs in and whether the timer
 * reports. The web buttons build their addresses from the platform settings.
 */
#include "ui/pages/userinfoframe.h"

#include "common/checksum.h"
#include "common/textutil.h"
#include "platform/markup.h"
#include "platform/platformsettings.h"
#include "services/apphelpers.h"
#include "services/commonthread.h"
#include "services/imagefiles.h"
#include "services/userinfo.h"
#include "skin/drawhelpers.h"
#include "skin/messagebox.h"
#include "skin/pageopener.h"
#include "skin/skinface.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>

namespace {

using K = DialogItemKind;
// Each id needs its widget in the constructor's binding table. The positions are only a start for
// most controls, since resizeEvent places them in pixels; the waiting picture and text are not
// moved there.
const DialogItem kItems[] = {
    {CUserInfoFrame::IDC_NAME, K::Edit, "", 32, 6, 66, 12},
    {CUserInfoFrame::IDC_PASSWORD, K::Edit, "", 32, 21, 66, 12},
    {CUserInfoFrame::IDC_SIGN_IN, K::Button, "登陆", 100, 6, 22, 12},
    {CUserInfoFrame::IDC_FORGOT, K::Button, "忘记密码", 124, 6, 37, 12},
    {CUserInfoFrame::IDC_REGISTER, K::Button, "注册新用户", 100, 21, 61, 12},
    {CUserInfoFrame::IDC_NAME_LABEL, K::Static, "", 4, 6, 26, 12},
    {CUserInfoFrame::IDC_PASSWORD_LABEL, K::Static, "", 4, 21, 26, 12},
    {CUserInfoFrame::IDC_USER_TEXT, K::Static, "", 40, 4, 66, 32},
    // The frame under the photo: template order is the stacking order.
    {CUserInfoFrame::IDC_FACE_FRAME, K::Static, "", 6, 6, 29, 29},
    {CUserInfoFrame::IDC_PHOTO, K::Static, "", 8, 8, 26, 26},
    {CUserInfoFrame::IDC_SETTINGS, K::Button, "", 140, 30, 16, 10},
    {CUserInfoFrame::IDC_ACTIVITY, K::Button, "", 122, 30, 16, 10},
    {CUserInfoFrame::IDC_SIGN_OUT, K::Button, "", 104, 30, 16, 10},
    {CUserInfoFrame::IDC_WAIT_IMAGE, K::Static, "", 60, 10, 16, 16},
    {CUserInfoFrame::IDC_WAIT_TEXT, K::Static, "正在登陆中...", 50, 28, 60, 10},
};
const DialogTemplate kTemplate{166, 44, "", "宋体", 9, kItems};

// Tied to the four lines ShowUserInfo writes and to the height resizeEvent gives the text: 4 * 13
// = 52. Change the three together.
constexpr int kUserTextLinePitch = 13;

// The account site and the game web site, as set for this platform.
QString SiteUrl(std::string_view key, const char* path) {
    QString site = QString::fromStdString(platform::PlatformSetting(key));
    while (site.endsWith('/')) site.chop(1);
    return site + QLatin1String(path);
}

}  // namespace

CUserInfoFrame::CUserInfoFrame(QWidget* parent) : CSkinFrame(&kTemplate, parent) {
    m_strFaceName = QStringLiteral("UserInfoArea");
    const QString general = QStringLiteral("GeneralButton");
    m_settings = new CSkinButton(general, this);
    m_activity = new CSkinButton(general, this);
    m_signOut = new CSkinButton(general, this);
    m_signIn = new CSkinButton(general, this);
    m_forgot = new CSkinButton(general, this);
    m_register = new CSkinButton(general, this);
    m_faceFrame = new CSkinStatic(this);
    m_photo = new CSkinStatic(this);
    m_nameLabel = new CSkinStatic(this);
    m_passwordLabel = new CSkinStatic(this);
    m_userText = new CSkinStatic(this);
    m_waitImage = new CSkinStatic(this);
    m_waitText = new CSkinStatic(this);
    m_nameEdit = new CSkinEdit(this);
    m_passwordEdit = new CSkinEdit(this);
    // One table serves both binding and command wiring, so a new button needs only a row here and
    // a case in OnCommand.
    const std::pair<int, QWidget*> bindings[] = {
        {IDC_SETTINGS, m_settings},     {IDC_ACTIVITY, m_activity},
        {IDC_SIGN_OUT, m_signOut},      {IDC_SIGN_IN, m_signIn},
        {IDC_FORGOT, m_forgot},         {IDC_REGISTER, m_register},
        {IDC_FACE_FRAME, m_faceFrame},  {IDC_PHOTO, m_photo},
        {IDC_NAME_LABEL, m_nameLabel},  {IDC_PASSWORD_LABEL, m_passwordLabel},
        {IDC_USER_TEXT, m_userText},    {IDC_WAIT_IMAGE, m_waitImage},
        {IDC_WAIT_TEXT, m_waitText},    {IDC_NAME, m_nameEdit},
        {IDC_PASSWORD, m_passwordEdit},
    };
    for (auto [id, widget] : bindings) {
        BindItem(id, widget);
        // Labels and edits fail the cast and are only bound. The id is copied by an explicit
        // initialiser because C++17 does not let a lambda capture a structured binding by name.
        if (auto* button = qobject_cast<CSkinButton*>(widget))
            connect(button, &QAbstractButton::clicked, this, [this, id = id] { OnCommand(id); });
    }
    // Every 30 seconds; the timer is started by the first successful sign-in, not here.
    m_onlineTimer.setInterval(30000);
    connect(&m_onlineTimer, &QTimer::timeout, this, &CUserInfoFrame::OnOnlineTimer);
}

QWidget* CUserInfoFrame::Control(int id) const { return GetDlgItem(id); }

bool CUserInfoFrame::OnInitDialog() {
    CSkinFrame::OnInitDialog();
    m_activity->setToolTip(QStringLiteral("Tovi活动"));
    m_settings->setToolTip(QStringLiteral("用户设置"));
    m_nameLabel->setText(QStringLiteral("用户名:"));
    m_passwordLabel->setText(QStringLiteral("密码:"));
    m_nameLabel->SetCaptionFormat(DT_SINGLELINE | DT_VCENTER | DT_RIGHT);
    m_passwordLabel->SetCaptionFormat(DT_SINGLELINE | DT_VCENTER | DT_RIGHT);
    m_userText->SetCaptionFormat(DT_LEFT | DT_TOP);
    // Four lines in 52 pixels, as the dialog font's cells stand, whatever font draws the
    // characters.
    m_userText->SetLinePitch(kUserTextLinePitch);
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    m_photo->SetKeepAspect(true);
    m_waitImage->LoadImageFile(QStringLiteral("res/skin/wait.gif"));
    m_signOut->hide();
    // Last, once the controls are set up: no photo is loaded yet, so the photo control ends up
    // hidden as well.
    SetViewState(kSignInForm);
    return true;
}

// Fails only when the base class cannot load the skin. A skin without a face for this dialog still
// counts as loaded, and the keys below are then not applied.
bool CUserInfoFrame::LoadSkin(const QString& name) {
    if (!CSkinFrame::LoadSkin(name)) return false;
    platform::CMarkup xml;
    if (!OpenSkinFace(name, "Dialog", xml)) return true;
    ReadFaceKeys(xml, {
                          {"UserFace",
                           [this](const std::string& value) {
                               m_faceFrame->SetImage(QString::fromStdString(value));
                           }},
                          FaceSkinKey("ActionButton", m_activity),
                          FaceSkinKey("OptionButton", m_settings),
                          FaceSkinKey("OptionButton", m_signOut),
                      });
    return true;
}

// The whole picture is composed off screen, then stored in the cache if one is given, and
// otherwise drawn on the target.
bool CUserInfoFrame::DrawSkin(QPainter* target, QImage* cache) {
    QImage picture(size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::white);
    {
        // Only the top row of the border: the panel's caption.
        QPainter p(&picture);
        // A missing corner counts as 0 wide, so the top strip reaches the panel's edge there. With
        // corners of 10 and 12 in a panel 300 wide, the strip starts at 10 and is 278 wide.
        const int leftWidth = m_border.leftTop ? m_border.leftTop->Width() : 0;
        const int rightWidth = m_border.rightTop ? m_border.rightTop->Width() : 0;
        if (m_border.leftTop) p.drawImage(0, 0, m_border.leftTop->Frame());
        if (m_border.rightTop) p.drawImage(width() - rightWidth, 0, m_border.rightTop->Frame());
        if (m_border.top)
            FillTexture(&p, m_border.top.get(), WrapModeTile, leftWidth, 0,
                        width() - leftWidth - rightWidth, m_border.top->Height());
        // Below the caption the corners' last rows (the side edges on white) go on to the
        // bottom, so that the panel's sides stay drawn down to the game list.
        for (const SkinImagePtr& corner : {m_border.leftTop, m_border.rightTop}) {
            // A corner as tall as the panel leaves no rows below it to fill.
            if (!corner || corner->Height() >= height()) continue;
            const int x = corner == m_border.leftTop ? 0 : width() - corner->Width();
            // One source row is stretched downwards: with a corner 24 high in a panel 80 high, row
            // 23 fills rows 24 to 79.
            p.drawImage(QRect(x, corner->Height(), corner->Width(), height() - corner->Height()),
                        corner->Frame(), QRect(0, corner->Height() - 1, corner->Width(), 1));
        }
    }
    // The painter has ended with the block above, so the picture is complete before it is copied
    // or drawn.
    if (cache != nullptr)
        *cache = picture;
    else if (target != nullptr)
        target->drawImage(0, 0, picture);
    return true;
}

// Rounds only the top corners. The rounded shape is 48 high, and the plain rectangle starting at
// row 24 covers its lower half, bottom curves included. The drawn picture plays no part in the
// mask.
void CUserInfoFrame::UpdateRegion(const QImage&) {
    const int w = width(), h = height();
    QRegion region(0, 24, w + 1, h + 1 - 24);
    QPainterPath top;
    top.addRoundedRect(QRectF(0, 0, w + 1, 48), 11.5, 11.5);
    setMask(region.united(QRegion(top.toFillPolygon().toPolygon())));
}

void CUserInfoFrame::resizeEvent(QResizeEvent* event) {
    CSkinFrame::resizeEvent(event);
    // Resizes that come before the dialog is initialised are ignored; the controls are not ready
    // to be laid out.
    if (!m_bInitialised) return;
    const int w = width(), h = height();
    // The settings button's size is used for all three, placed from right to left. In a 300 by 80
    // panel with 20 by 20 buttons, they stand at x 274, 251 and 228, all at y 57.
    const QSize button = m_settings->size();
    m_settings->move(w - button.width() - 6, h - button.height() - 3);
    m_activity->setGeometry(m_settings->x() - 3 - button.width(), m_settings->y(), button.width(),
                            button.height());
    m_signOut->setGeometry(m_activity->x() - 3 - button.width(), m_settings->y(), button.width(),
                           button.height());
    m_faceFrame->move(10, 12);
    // Taken from the frame's geometry, so the frame has to be moved first. A 40 by 40 frame leaves
    // a 34 by 34 photo.
    m_photo->setGeometry(m_faceFrame->geometry().adjusted(3, 3, -3, -3));
    m_userText->setGeometry(60, 6, 100, 52);
    m_nameLabel->setGeometry(6, 8, 40, 21);
    m_passwordLabel->setGeometry(6, 34, 40, 21);
    m_nameEdit->setGeometry(48, 10, 100, 21);
    m_passwordEdit->setGeometry(48, 34, 100, 21);
    // These three keep to the right edge: the upper pair and the register button below both span
    // from w - 102 to w - 9, with 3 pixels between the pair.
    m_forgot->setGeometry(w - 65, 10, 56, 21);
    m_signIn->setGeometry(w - 102, 10, 34, 21);
    m_register->setGeometry(w - 102, 34, 93, 21);
}

// Changes visibility only; callers set m_bSignedIn themselves. It has to run after a new photo is
// loaded, because it hides the photo control when there is no image.
void CUserInfoFrame::SetViewState(int state) {
    m_nViewState = state;
    const bool form = state == kSignInForm;
    const bool waiting = state == kSigningIn;
    const bool signedIn = state == kSignedIn;
    for (QWidget* w : {static_cast<QWidget*>(m_nameEdit), static_cast<QWidget*>(m_passwordEdit),
                       static_cast<QWidget*>(m_nameLabel), static_cast<QWidget*>(m_passwordLabel),
                       static_cast<QWidget*>(m_signIn), static_cast<QWidget*>(m_forgot),
                       static_cast<QWidget*>(m_register)})
        w->setVisible(form);
    for (QWidget* w : {static_cast<QWidget*>(m_settings), static_cast<QWidget*>(m_activity),
                       static_cast<QWidget*>(m_faceFrame), static_cast<QWidget*>(m_photo),
                       static_cast<QWidget*>(m_userText)})
        w->setVisible(signedIn);
    m_waitText->setVisible(waiting);
    m_waitImage->setVisible(waiting);
    // Without a photo the frame's own picture shows through.
    if (!m_photo->Image()) m_photo->hide();
}

void CUserInfoFrame::StartLogin(const std::string& name, const std::string& password) {
    // The waiting view comes before the request: if the request fails at once, OnLoginResult puts
    // the form back, and a later switch would cover it again.
    SetViewState(kSigningIn);
    if (g_CommonThread == nullptr || !g_CommonThread->Login(m_replyWindow, name, password))
        OnLoginResult(-1, QStringLiteral("登陆失败，请稍后再试！"));
}

void CUserInfoFrame::AutoLogin(const std::u16string& userName, const std::u16string& password) {
    StartLogin(WideToAnsi(userName), WideToAnsi(password));
}

// The click is reported before the fields are checked, so an attempt with an empty field counts
// too. The name is checked first; with both empty only that message appears.
void CUserInfoFrame::SignIn() {
    ReportClick(0x50000001, 0);
    const QString name = m_nameEdit->text();
    const QString password = m_passwordEdit->text();
    if (name.isEmpty()) {
        PopupMessageBox(nullptr, QStringLiteral("提示"), QStringLiteral("用户名不能为空！"));
        m_nameEdit->setFocus();
        return;
    }
    if (password.isEmpty()) {
        PopupMessageBox(nullptr, QStringLiteral("提示"), QStringLiteral("密码不能为空！"));
        m_passwordEdit->setFocus();
        return;
    }
    StartLogin(WideToAnsi(name.toStdU16String()), WideToAnsi(password.toStdU16String()));
}

// The base class's accept is not called: Enter acts as the sign-in button here and does not end
// the dialog.
void CUserInfoFrame::accept() {
    if (!m_bSignedIn) SignIn();
}

// On success the text is ignored and the account's data is fetched from the common thread. Code 0
// without that thread is handled as a failure.
void CUserInfoFrame::OnLoginResult(int code, const QString& text) {
    if (code == 0 && g_CommonThread != nullptr) {
        USERINFO info;
        g_CommonThread->GetUserInfo(info);
        ShowUserInfo(info);
        m_onlineTimer.start();
        return;
    }
    PopupMessageBox(nullptr, QStringLiteral("提示"), text);
    m_bSignedIn = false;
    SetViewState(kSignInForm);
}

void CUserInfoFrame::ShowUserInfo(const USERINFO& info) {
    // Level 5, 12 hours and 300 points give the name, "5级", "在线:12小时" and "Tovi点:300", one to a
    // line.
    m_userText->setText(QStringLiteral("%1\r\n%2级\r\n在线:%3小时\r\nTovi点:%4")
                            .arg(QString::fromStdU16String(AnsiToWide(info.userName)))
                            .arg(info.level)
                            .arg(info.onlineHours)
                            .arg(info.points));
    // The photo's name is relative to the program folder, where the sign-in saved it.
    const std::string photo = info.photoFile.empty() || info.photoFile.front() == '/'
                                  ? info.photoFile
                                  : InProgramFolder(m_programFolder, info.photoFile);
    // An empty name was left empty above, since joining it would have named the program folder
    // itself. The load precedes SetViewState, which looks at the image.
    m_photo->LoadImageFile(QString::fromStdU16String(AnsiToWide(photo)));
    m_bSignedIn = true;
    SetViewState(kSignedIn);
}

// The timer keeps running after a sign-out; the flag is what stops the reports.
void CUserInfoFrame::OnOnlineTimer() {
    if (m_bSignedIn && g_CommonThread != nullptr) g_CommonThread->ReportOnline();
}

void CUserInfoFrame::OpenRegisterPage() {
    ReportClick(0x50000002, 0);
    OpenWebPage(QStringLiteral("注册新用户"),
                SiteUrl(platform::setting::kAccountSite, "/v1/Register.Aspx"));
}

QString CUserInfoFrame::SettingsPageUrl(const std::string& userName, const std::string& password) {
    // The stored name is in the ANSI code page, so it goes through UTF-16 to UTF-8 before
    // escaping.
    const std::string name = PercentEscapeString(WideToUtf8(AnsiToWide(userName)).c_str());
    const std::string scrambled = HexEncodeXor(password.c_str());
    // Both values go into one arg call, which replaces them in a single pass. Chained calls could
    // take a "%20" inside the escaped name for a place marker.
    return SiteUrl(platform::setting::kAccountSite, "/service/tovi/login.aspx") +
           QStringLiteral("?username=%1&password=%2")
               .arg(QString::fromStdString(name), QString::fromStdString(scrambled));
}

// Reached from the buttons' clicks with the control id; ids without a case are ignored.
void CUserInfoFrame::OnCommand(int id) {
    switch (id) {
    case IDC_SIGN_IN:
        SignIn();
        break;
    case IDC_FORGOT:
        OpenWebPage(QStringLiteral("忘记密码"),
                    SiteUrl(platform::setting::kAccountSite, "/v1/FindPassword.aspx"));
        break;
    case IDC_REGISTER:
        OpenRegisterPage();
        break;
    case IDC_ACTIVITY:
        ReportClick(0x50000003, 0);
        OpenWebPage(QStringLiteral("活动"),
                    SiteUrl(platform::setting::kGameInfoSite, "/GetToviActivity.aspx"));
        break;
    case IDC_SETTINGS: {
        ReportClick(0x50000004, 0);
        USERINFO info;
        if (g_CommonThread != nullptr) g_CommonThread->GetUserInfo(info);
        OpenWebPage(QStringLiteral("用户配置"), SettingsPageUrl(info.userName, info.password));
        break;
    }
    case IDC_SIGN_OUT:
        // Clearing the flag as well lets Enter sign in again.
        SetViewState(kSignInForm);
        m_bSignedIn = false;
        break;
    default:
        break;
    }
}
