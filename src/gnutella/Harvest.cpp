/*
 * Defines the one shared set of hooks, empty until others register.
 */
#include "gnutella/Harvest.h"

HarvestHooks Harvest;
