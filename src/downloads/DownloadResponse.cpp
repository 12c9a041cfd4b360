#include "downloads/DownloadResponse.h"

#include <algorithm>

namespace {
constexpr size_t StatusTextLimit = 41;
constexpr size_t ServerSearchLimit = 91;
constexpr std::string_view ServerHeader = "Server:";
// The header name, its colon and one space.
constexpr size_t ServerValueOffset = 8;

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}
} // namespace

std::string ResponseStatusText(std::string_view chunk) {
    std::string status;
    for (const char ch : chunk.substr(0, StatusTextLimit)) {
        if (static_cast<unsigned char>(ch) < 20) break;
        status += (ch >= 'a' && ch <= 'z') ? char(ch - 'a' + 'A') : ch;
    }
    return status;
}

std::string ResponseServerAgent(std::string_view chunk) {
    const size_t at = chunk.substr(0, ServerSearchLimit).find(ServerHeader);
    if (at == std::string_view::npos) return {};
    const size_t start = at + ServerValueOffset;
    if (start > chunk.size()) return {};
    const size_t end = chunk.find('\r', start);
    if (end == std::string_view::npos) return {};
    std::string agent(chunk.substr(start, end - start));
    if (agent.rfind("Vandrel", 0) != 0) {
        const auto digit =
            std::find_if(agent.begin(), agent.end(), [](char c) { return c >= '0' && c <= '8'; });
        if (digit != agent.end()) ++*digit;
    }
    return agent;
}

ResponseKind ClassifyStatus(std::string_view statusText) {
    if (Contains(statusText, "NOT FOUND") || Contains(statusText, "404") ||
        Contains(statusText, "409"))
        return ResponseKind::NotFound;
    if (Contains(statusText, "OK") || Contains(statusText, "200") || Contains(statusText, "206"))
        return ResponseKind::Accepted;
    if (Contains(statusText, "503")) return ResponseKind::Busy;
    if (Contains(statusText, "429")) return ResponseKind::Banned;
    return ResponseKind::Other;
}
