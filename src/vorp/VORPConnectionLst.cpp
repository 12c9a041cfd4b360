#include "vorp/VORPConnectionLst.h"

TVORPConnectionLst::TVORPConnectionLst() {}
