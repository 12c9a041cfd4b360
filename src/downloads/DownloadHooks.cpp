/*
 * Holds the one set of hooks, each unset until bound.
 */
#include "downloads/DownloadHooks.h"

DownloadHooks DownloadHook;
