#include "search/SearchLst.h"

TSearchLst::TSearchLst() {
    Persistent = true;
    Tag = 4;
    ShowInTree = true;
    ExpandedInTree = true;
}
