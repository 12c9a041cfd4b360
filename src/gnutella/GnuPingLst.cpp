#include "gnutella/GnuPingLst.h"

tGnuPingLst::tGnuPingLst() {
}
