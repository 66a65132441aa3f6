#pragma once
// PLACEHOLDER: the login and user panel comes with its own screen work.  Until then the main
// window holds this empty frame in its place; the sign-in it would start is started here so that
// the saved user is still signed in at start.

#include "skin/skinframe.h"

#include <QString>

#include <cstdint>
#include <string>

struct USERINFO;

class CUserInfoFrame : public CSkinFrame {
public:
    explicit CUserInfoFrame(QWidget* parent = nullptr) : CSkinFrame(parent) {}
    // Signs the saved user in (the sign-in answers with WM_LOGIN_RESULT).
    void AutoLogin(const std::u16string& userName, const std::u16string& password);
    void OnLoginResult(int /*code*/, const QString& /*text*/) {}
    void ShowUserInfo(const USERINFO& /*info*/) {}
    void OpenRegisterPage() {}
};
