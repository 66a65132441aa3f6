#pragma once
// Switching the machine off through the login manager.  The transfer window uses the port so
// that tests can stand in for the system; the production implementation asks logind over the
// system bus (CanPowerOff, then PowerOff).

#include <QString>

class IPowerOff {
public:
    virtual ~IPowerOff() = default;
    // True when the system agreed to power off; otherwise why not, in *error.
    virtual bool PowerOff(QString* error) = 0;
};

class LogindPowerOff : public IPowerOff {
public:
    bool PowerOff(QString* error) override;
};
