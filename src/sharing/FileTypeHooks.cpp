/*
 * Defines the shared hooks, which start out empty, so callers must test one before calling it.
 */
#include "sharing/FileTypeHooks.h"

FileTypeHooks FileTypeSearches;
