/*
 * Holds the one program-wide set of library hooks, both empty until bound.
 */
#include "sharing/LibraryHooks.h"

LibraryHooks LibraryListeners;
