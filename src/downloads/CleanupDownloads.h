#pragma once
// The form of the "Cleanup downloads" dialog: which downloads to cancel.
#include "core/UserIO.h"

#include <string>
#include <vector>

class TDownloadLst;

struct RadioGroupField {
    std::string caption;
    std::vector<std::string> items;
    int itemIndex = 0;
};

class TFrameCleanupDownloads : public EditFrame {
public:
    static constexpr int Width = 320;
    static constexpr int Height = 230;

    explicit TFrameCleanupDownloads(TDownloadLst& downloads);

    RadioGroupField rgCleanup;
    int CancelledCount = 0; // after Accept

    std::string Caption() const override { return "Cleanup downloads"; }
    // Cancels the chosen downloads; refuses when no item is chosen.
    bool Accept() override;
    // "Cancelled all downloads which ... ." and the count, for the message after OK.
    std::string Explanation() const;

private:
    TDownloadLst& downloads_;
};
