#include "vorp/VORPNodeLst.h"

TVORPNodeLst::TVORPNodeLst() {
    Persistent = true;
    Tag = 30;
}
