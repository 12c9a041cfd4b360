#pragma once
// A port that nothing listens on right now: tests of one run start side by side, and nodes
// on a fixed port would meet or refuse to start.
#include <QHostAddress>
#include <QTcpServer>

inline quint16 FreePort(const QHostAddress& address = QHostAddress::LocalHost) {
    QTcpServer probe;
    probe.listen(address, 0);
    return probe.serverPort();
}
