#pragma once
// TAddressRecord: an IPv4 address and a TCP port in six bytes. Byte layout:
// 0 = octet 2, 1 = octet 4, 2-3 = port (low byte first), 4 = octet 1, 5 = octet 3,
// where octet 1 is the first number of the dotted form.
#include <array>
#include <cstdint>

struct TAddressRecord {
    std::array<uint8_t, 6> bytes{};

    uint8_t Octet(int n) const { // n = 1..4
        static constexpr int index[5] = {0, 4, 0, 5, 1};
        return bytes[index[n]];
    }
    void SetOctet(int n, uint8_t value) {
        static constexpr int index[5] = {0, 4, 0, 5, 1};
        bytes[index[n]] = value;
    }
    uint16_t Port() const { return uint16_t(bytes[2] | (bytes[3] << 8)); }
    void SetPort(uint16_t port) {
        bytes[2] = uint8_t(port & 0xff);
        bytes[3] = uint8_t(port >> 8);
    }
    bool operator==(const TAddressRecord&) const = default;
};
