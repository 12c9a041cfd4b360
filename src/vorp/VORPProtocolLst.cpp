/*
 * Creates one protocol object for each of the versions 1 and 2 and finds them by number;
 * AcceptIncoming refuses a peer when none is found.
 */
#include "vorp/VORPProtocolLst.h"

#include "vorp/VorpProtocol.h"

TVORPProtocolLst::TVORPProtocolLst() {
    RefreshEnabled = false;
    AddChild(new TVORPProtocol1);
    AddChild(new TVORPProtocol2);
}

TVorpProtocol* TVORPProtocolLst::FindVersion(int version) const {
    for (TData* child = FirstChild; child; child = child->Next)
        if (auto* protocol = static_cast<TVorpProtocol*>(child); protocol->Version == version)
            return protocol;
    return nullptr;
}
