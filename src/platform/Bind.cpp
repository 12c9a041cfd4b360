/*
 * Holds one address for the whole program and replaces it only after the new text has passed the
 * check.
 */
#include "platform/Bind.h"

#include <QHostAddress>

namespace {
// Made on first use, so it is ready even during static initialisation.
std::string& Address() {
    static std::string address;
    return address;
}
} // namespace

bool SetBindAddress(std::string address) {
    if (!address.empty()) {
        QHostAddress parsed;
        if (!parsed.setAddress(QString::fromStdString(address)) ||
            parsed.protocol() != QAbstractSocket::IPv4Protocol)
            return false;
    }
    Address() = std::move(address);
    return true;
}

const std::string& BindAddress() {
    return Address();
}
