#include "vorp/VORPProtocolLst.h"

TVORPProtocolLst::TVORPProtocolLst() {}
