#pragma once
// Address ranges of spoofing nodes published in the remote settings. Bounds are padded
// texts: with three digits in every part, text order is numeric order.
#include <string>
#include <string_view>
#include <vector>

struct tSpoofNode {
    std::string From;
    std::string To;
};

class tSpoofNodes {
public:
    static constexpr int FirstSettingId = 500;
    static constexpr int LastSettingId = 700;

    // True when the address (padded or dotted) lies in some range, bounds included.
    bool IsSpoofed(std::string_view address) const;
    // Replaces the ranges by those of the remote settings FirstSettingId..LastSettingId,
    // each "From;To".
    void LoadSpoofRanges();

    const std::vector<tSpoofNode>& Ranges() const { return ranges_; }

private:
    std::vector<tSpoofNode> ranges_;
};

extern tSpoofNodes SpoofNodes;
