#pragma once
// A session bus of the tests' own: a dbus-daemon without service activation
// in a temporary folder, so nothing reaches the real desktop whatever bus the
// tests were started on. It ends with the object.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace OriscaTest {

class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // The bus's address; empty when there is no dbus-daemon or it did not
    // start (tests that need the bus skip then).
    QString address() const { return address_; }

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
};

} // namespace OriscaTest
