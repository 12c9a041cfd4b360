#pragma once
// Every query hit that passes through the node is read for search results, download
// sources and recent files; results that fail the filter cost the delivering peer.
#include "gnutella/GnuPayloads.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class tConnection;

constexpr std::size_t MaxResultName = 257;
constexpr uint32_t MinResultSize = 64;
constexpr uint32_t MaxResultSize = 2122317824;

// Control characters shown as "#" and their code, then codes up to 32 trimmed at both ends.
std::string CleanResultName(std::string_view name);
// The text after the last dot when that dot follows the last '\' and ':'; none otherwise.
std::optional<std::string_view> ResultExtension(std::string_view name);
// The filter on a cleaned name and the announced size.
bool ResultAcceptable(std::string_view cleanedName, uint32_t size);
// extensionList: lower-cased extensions, each followed by ';'. Whole entries match,
// ASCII letters compared without case.
bool ExtensionListed(std::string_view extension, std::string_view extensionList);

// Offers the accepted results of a hit from the node at paddedAddress, delivered by
// source (none when that connection has gone) after hops hops.
void HarvestQueryHit(const GnuQueryHitInfo& hit, const std::string& paddedAddress,
                     tConnection* source, uint8_t hops);
