#include "sharing/ShareLst.h"

TShareLst::TShareLst() {
    Persistent = true;
    Tag = 8;
    ShowInTree = true;
}
