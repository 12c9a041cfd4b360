/*
 * Copies a search result's file data and its source nodes into a download request.
 */
#include "search/ResultDownload.h"

#include "search/Search.h"
#include "search/SearchResult.h"
#include "search/SearchResultNode.h"

DownloadRequest RequestFromResult(const TSearchResult& result) {
    DownloadRequest request;
    request.fileName = result.FileName;
    request.fileSize = result.FileSize;
    request.hash = result.Hash;
    // A result without a search leaves the directory at the request's default, so whoever takes
    // the request must cope with that.
    if (const TSearch* search = result.Search()) request.directory = search->SaveDir;
    for (const TData* c = result.FirstChild; c; c = c->Next) {
        const auto& node = *static_cast<const TSearchResult_Node*>(c);
        request.sources.push_back({node.Address, node.Port, node.FileIndex, node.Announced,
                                   node.NodeFileName, node.Hash});
    }
    return request;
}
