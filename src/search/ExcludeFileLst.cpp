#include "search/ExcludeFileLst.h"

tExcludeFileLst::tExcludeFileLst() {
    Persistent = true;
    Tag = 24;
    ShowInTree = true;
}
