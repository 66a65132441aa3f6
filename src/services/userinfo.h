#pragma once
// The signed-in user's record, held by the service thread under its user lock and copied whole
// in and out.  Texts are in the system code page.

#include <cstdint>
#include <string>

struct USERINFO {
    int32_t userId = 0;  // the platform's user id; 0 = nobody signed in
    std::string userName;
    std::string password;
    std::string photoUrl;
    std::string photoFile;  // local copy, "data/img/<name>.<ext>"
    int32_t level = 0;
    int32_t onlineHours = 0;
    int32_t points = 0;  // the account's balance of Tovi点

    USERINFO& Assign(const USERINFO& other) {
        *this = other;
        return *this;
    }
};
