/*
 * Asks the login manager over the system bus whether the machine may be switched off, then tells
 * it to, reporting the first step that fails through the optional error text.
 */
#include "transfer/poweroff.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>

bool LogindPowerOff::PowerOff(QString* error) {
    QDBusInterface logind(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QDBusConnection::systemBus());
    if (!logind.isValid()) {
        if (error) *error = logind.lastError().message();
        return false;
    }
    // "yes" or "challenge" (the user may be asked to authenticate) let the call go ahead.
    const QDBusReply<QString> can = logind.call(QStringLiteral("CanPowerOff"));
    if (!can.isValid() ||
        (can.value() != QStringLiteral("yes") && can.value() != QStringLiteral("challenge"))) {
        if (error) *error = can.isValid() ? can.value() : can.error().message();
        return false;
    }
    // The true is logind's interactive flag, which lets it ask for the authentication that a
    // "challenge" answer announces.
    const QDBusReply<void> done = logind.call(QStringLiteral("PowerOff"), true);
    if (!done.isValid()) {
        if (error) *error = done.error().message();
        return false;
    }
    return true;
}
