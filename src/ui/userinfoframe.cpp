/*
 * Passes the saved user's sign-in to g_CommonThread with the main dialog's port, and does nothing
 * when either is absent.
 */
#include "userinfoframe.h"

#include "common/textutil.h"
#include "services/commonthread.h"
#include "ui/tvmaindlg.h"
#include "ui/windowport.h"

void CUserInfoFrame::AutoLogin(const std::u16string& userName, const std::u16string& password) {
    auto* main = qobject_cast<CToviClientDlg*>(window());
    if (g_CommonThread == nullptr || main == nullptr) return;
    g_CommonThread->Login(main->Port(), WideToAnsi(userName), WideToAnsi(password));
}
