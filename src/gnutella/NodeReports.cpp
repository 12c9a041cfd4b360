/*
 * Holds the program's single set of hooks, all empty until bound.
 */
#include "gnutella/NodeReports.h"

NodeManagerHooks NodeHooks;
