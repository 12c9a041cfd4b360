/*
 * Forwards every call to DPTNode and keeps no state here. The one conversion is in NextNode, which
 * turns the picked node's address record into padded text and a port.
 */
#include "gnutella/NodeManager.h"

#include "core/Format.h"
#include "gnutella/DPT_Node.h"
#include "gnutella/Node.h"

tNodeManager NodeManager;

TNode* tNodeManager::NextNode(std::string& address, uint16_t& port) {
    TNode* node = DPTNode.PickNode(true);
    // Without a node, address and port keep what the caller had in them.
    if (node) address = FormatAddressPadded(node->Address, port);
    return node;
}

void tNodeManager::ReportConnectResult(bool success, std::string_view address) {
    DPTNode.ReportConnectResult(success, address);
}

void tNodeManager::ReportConnectedPeriod(std::string_view address, int results, bool goodRating,
                                         double duration) {
    DPTNode.ReportConnectedPeriod(address, results, goodRating, duration);
}

void tNodeManager::ReportDownloadFrom(std::string_view address, int port, double bytes) {
    DPTNode.ReportDownloadFrom(address, port, bytes);
}

void tNodeManager::ReportUploadTo(std::string_view address, double bytes) {
    DPTNode.ReportUploadTo(address, bytes);
}
