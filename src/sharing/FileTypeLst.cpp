#include "sharing/FileTypeLst.h"

TFileTypeLst::TFileTypeLst() {
    Persistent = true;
    Tag = 11;
    ShowInTree = true;
}
