#pragma once
// A port that nothing listens on right now: tests of one run start side by side, and nodes
// on a fixed port would meet or refuse to start. Taken below the system's range for outgoing
// connections, which may take a port the system handed out a moment before.
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>

inline quint16 FreePort(const QHostAddress& address = QHostAddress::LocalHost) {
    for (;;) {
        const auto port = quint16(20000 + QRandomGenerator::global()->bounded(12000));
        QTcpServer probe;
        if (probe.listen(address, port)) return port;
    }
}
