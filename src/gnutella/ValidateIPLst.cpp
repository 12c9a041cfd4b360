#include "gnutella/ValidateIPLst.h"

tValidateIPLst::tValidateIPLst() {
}
