#pragma once
// A finished download is assembled under a hidden temporary name in its target directory,
// which is often shared: the share scans leave such files out.
#include <string>
#include <string_view>

std::string PartialFileName(const std::string& cachePrefix);
bool IsPartialFileName(std::string_view name);
