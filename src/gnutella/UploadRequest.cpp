/*
 * Parses the text of a peer's HTTP-style file request into an UploadRequest. ParseUploadRequest
 * picks the form by its prefix: requests by content hash go to ParseHashRequest, requests by index
 * and name are read in place. Both then search the whole text for the optional range and agent
 * status. A malformed request line yields nullopt, whereas a missing range or status just leaves
 * zeros.
 */
#include "gnutella/UploadRequest.h"

#include "core/Format.h"
#include "gnutella/GnuPayloads.h"

#include <algorithm>
#include <charconv>

namespace {
constexpr std::string_view RequestStart = "GET /get/";
constexpr std::string_view HashRequestStart = "GET /uri-res/";
constexpr std::string_view NameToResource = "N2R?";
constexpr std::size_t IndexField = 20;
constexpr std::size_t MaxName = 300;
constexpr std::string_view NameEnd = " HTTP/1";
constexpr std::string_view RangeHeader = "range: bytes=";
constexpr std::size_t RangeField = 20;
constexpr std::string_view AgentMark = "Vandrel";
constexpr std::size_t AgentField = 30;

// An optional sign and decimal digits that fit 32 bits; nothing else.
std::optional<int32_t> StrictNumber(std::string_view text) {
    // from_chars accepts a minus but no plus, so the plus is taken off first. The ptr check then
    // refuses trailing characters, as in "12a".
    if (text.starts_with('+')) text.remove_prefix(1);
    int32_t value = 0;
    const auto end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || ptr != end) return std::nullopt;
    return value;
}

std::string Lowered(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return lower;
}

// Searches a lowered copy, so the header matches in whatever case the peer writes it. "Range:
// bytes=100-199" gives 100 and 199; without a dash both fields stay 0.
void ReadRange(std::string_view text, UploadRequest& request) {
    const std::string lower = Lowered(text);
    const std::size_t at = lower.find(RangeHeader);
    if (at == std::string::npos) return;
    std::string_view value = std::string_view(lower).substr(at + RangeHeader.size(), RangeField);
    // Cuts at the first control character, such as the CR or LF ending the header line, so the
    // next header is not read as part of the number.
    const auto control = std::find_if(value.begin(), value.end(), [](char c) { return c < 14; });
    value = value.substr(0, std::size_t(control - value.begin()));
    const std::size_t dash = value.find('-');
    if (dash == std::string_view::npos) return;
    request.rangeStart = StrToIntOrZero(value.substr(0, dash));
    // With two characters or fewer, as in "0-", no end is read and rangeEnd keeps its 0.
    if (value.size() > 2) request.rangeEnd = StrToIntOrZero(value.substr(dash + 1));
}

// Takes the number after the second dot that follows the agent mark: "Vandrel 1.2.7)" leaves "7)",
// drops the bracket and gives 7. Both dots must lie within 30 characters of the mark, otherwise
// the result is 0.
int32_t ReadNetworkStatus(std::string_view text) {
    const std::size_t at = text.find(AgentMark);
    if (at == std::string_view::npos) return 0;
    std::string_view rest = text.substr(at + AgentMark.size(), AgentField);
    for (int dots = 0; dots < 2; ++dots) {
        const std::size_t dot = rest.find('.');
        if (dot == std::string_view::npos) return 0;
        rest.remove_prefix(dot + 1);
    }
    std::string_view status = rest.substr(0, 2);
    if (status.size() == 2 && (status[1] < '0' || status[1] > '9')) status.remove_suffix(1);
    return StrToIntOrZero(status);
}

std::optional<UploadRequest> ParseHashRequest(std::string_view text) {
    // The extra length holds the end mark, so a resource of exactly 300 characters still passes
    // and a longer one is refused.
    const std::string_view field = text.substr(HashRequestStart.size(), MaxName + NameEnd.size());
    const std::size_t end = field.find(NameEnd);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view resource = field.substr(0, end);
    UploadRequest request;
    request.byHash = true;
    // Another resource type still returns a request, with byHash set and sha1 empty.
    if (Lowered(resource.substr(0, NameToResource.size())) == Lowered(NameToResource))
        request.sha1 = Sha1FromUrn(resource.substr(NameToResource.size()));
    ReadRange(text, request);
    request.peerNetworkStatus = ReadNetworkStatus(text);
    return request;
}
} // namespace

std::optional<UploadRequest> ParseUploadRequest(std::string_view text) {
    if (text.starts_with(HashRequestStart)) return ParseHashRequest(text);
    if (!text.starts_with(RequestStart)) return std::nullopt;
    const std::string_view indexField = text.substr(RequestStart.size(), IndexField);
    const std::size_t slash = indexField.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::optional<int32_t> index = StrictNumber(indexField.substr(0, slash));
    if (!index) return std::nullopt;
    // The name starts just behind the index's slash: in "GET /get/12/a.mp3 HTTP/1.1" the slash is
    // at 2 in the field, so the name begins at 9 + 2 + 1 = 12.
    const std::string_view nameField =
        text.substr(RequestStart.size() + slash + 1, MaxName + NameEnd.size());
    const std::size_t nameEnd = nameField.find(NameEnd);
    if (nameEnd == std::string_view::npos) return std::nullopt;

    UploadRequest request;
    request.fileIndex = *index;
    request.fileName = nameField.substr(0, nameEnd);
    ReadRange(text, request);
    request.peerNetworkStatus = ReadNetworkStatus(text);
    return request;
}
