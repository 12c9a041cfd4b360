#pragma once
// The front of the node cache for the connection keeper and the transfers.
#include <cstdint>
#include <string>
#include <string_view>

class TNode;

class tNodeManager {
public:
    // The node to dial next, the better of two random picks, with its padded address and
    // port; none with an empty cache. The caller checks DialAllowed before dialling.
    TNode* NextNode(std::string& address, uint16_t& port);

    void ReportConnectResult(bool success, std::string_view address);
    void ReportConnectedPeriod(std::string_view address, int results, bool goodRating,
                               double duration);
    void ReportDownloadFrom(std::string_view address, int port, double bytes);
    void ReportUploadTo(std::string_view address, double bytes);
};

extern tNodeManager NodeManager;
