/*
 * Defines the one hook table that the searches share; startDownload stays empty until bound.
 */
#include "search/SearchHooks.h"

SearchHooks SearchHook;
