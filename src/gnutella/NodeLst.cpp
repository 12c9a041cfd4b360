#include "gnutella/NodeLst.h"

TNodeLst::TNodeLst() {
    Persistent = true;
    Tag = 3;
}
