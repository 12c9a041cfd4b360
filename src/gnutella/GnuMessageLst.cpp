#include "gnutella/GnuMessageLst.h"

tGnuMessageLst::tGnuMessageLst() {
}
