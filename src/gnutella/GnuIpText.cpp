/*
 * Writes address bytes as padded text digit by digit, and reads text back through ParseAddress.
 */
#include "gnutella/GnuIpText.h"

#include "core/Format.h"

std::string PaddedIp(const GnuIp& ip) {
    std::string text(15, '.');
    // The numbers start at offsets 0, 4, 8 and 12, which leaves the dots at 3, 7 and 11; 7 becomes
    // "007".
    for (int i = 0; i < 4; ++i) {
        char* p = text.data() + i * 4;
        p[0] = char('0' + ip[i] / 100);
        p[1] = char('0' + ip[i] / 10 % 10);
        p[2] = char('0' + ip[i] % 10);
    }
    return text;
}

GnuIp IpFromText(std::string_view text) {
    const TAddressRecord address = ParseAddress(text, 0);
    return {address.Octet(1), address.Octet(2), address.Octet(3), address.Octet(4)};
}
