/*
 * Holds the program's single set of routing hooks, initially empty.
 */
#include "gnutella/RoutingHooks.h"

RoutingHookSet RoutingHooks;
