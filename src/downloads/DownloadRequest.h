#pragma once
// The GET request of a download connection. Ten forms, picked at random per connection, so
// that servents that answer some forms badly still get asked in others.
#include <cstdint>
#include <string>
#include <string_view>

constexpr int RequestVariantCount = 10;
// A request that does not fit is not sent: the source is refused.
constexpr size_t MaxRequestLength = 1000;

struct RequestFields {
    int32_t fileIndex = 0;
    std::string nodeFileName;
    std::string address; // padded form
    int32_t port = 0;
    int32_t rangeStart = 0;
    int32_t fileSize = 0;
    std::string sourceAgent; // what the source's Server header made of it
    std::string ownAgent;
};

std::string BuildRequest(int variant, const RequestFields& fields);
// The longest of the ten forms for these fields.
size_t LongestRequest(const RequestFields& fields);
// Every byte outside A-Z, a-z, 0-9 and "-._~" as %XX.
std::string PercentEncode(std::string_view text);
// "Vandrel 3.3." and the network status: the last number tells the peer how we are connected.
std::string OwnUserAgent();
