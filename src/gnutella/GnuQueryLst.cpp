#include "gnutella/GnuQueryLst.h"

tGnuQueryLst::tGnuQueryLst() {
}
