#pragma once
// The bodies of the four frame kinds, written into and read from a frame (header
// included). Integers are little-endian; names run to the end of the frame.
#include "core/Address.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Vorp {
constexpr uint16_t NodeAddressLength = 10;
constexpr uint16_t StatusLength = 10;
// Frame lengths of the file announcements without their name.
constexpr uint16_t AnnouncementLength1 = 19;
constexpr uint16_t AnnouncementLength2 = 52;
constexpr uint16_t WithNumberLength = 23;
constexpr std::size_t Sha1Room = 32;
} // namespace Vorp

struct VorpAnnouncement {
    TAddressRecord holder;
    int32_t size = 0;
    int32_t index = 0;
    uint8_t hops = 0;
    std::string name;
    std::string sha1;      // kind 32 of version 2 only
    uint32_t reserved = 0; // kind 91 only
};

// Each writes the body behind a header of 4 bytes at frame and returns the frame's total
// length; an announcement too long for a frame gives 0 and writes nothing.
uint16_t WriteNodeAddressFrame(uint8_t* frame, const TAddressRecord& address);
uint16_t WriteStatusFrame(uint8_t* frame, uint8_t status);
// Kind 32 (in the layout of the version) or 91.
uint16_t WriteAnnouncementFrame(uint8_t* frame, uint8_t kind, int version,
                                const VorpAnnouncement& announcement);

// None when the frame is shorter than its kind's length without a name.
std::optional<TAddressRecord> ReadNodeAddressFrame(std::string_view frame);
std::optional<uint8_t> ReadStatusFrame(std::string_view frame);
std::optional<VorpAnnouncement> ReadAnnouncementFrame(std::string_view frame, uint8_t kind,
                                                      int version);
