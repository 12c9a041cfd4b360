#include "vorp/VORPMessageLst.h"

TVORPMessageLst::TVORPMessageLst() {}
