#include "search/ResultDownload.h"

#include "downloads/Download.h"
#include "downloads/DownloadNode.h"
#include "gnutella/DPT_ValidateIP.h"
#include "search/Search.h"
#include "search/SearchResult.h"
#include "search/SearchResultNode.h"
#include "sharing/DPT_SharedFile.h"

std::unique_ptr<TDownload> NewDownloadFromResult(const TSearchResult& result) {
    auto download = std::make_unique<TDownload>();
    download->SetFileName(result.FileName);
    download->FileSize = result.FileSize;
    if (const TSearch* search = result.Search()) download->Directory = search->SaveDir;
    download->Hash = result.Hash;
    download->LibraryIndex = DPTSharedFile ? int32_t(DPTSharedFile->AllocateIndex()) : 0;
    for (const TData* c = result.FirstChild; c; c = c->Next) {
        const auto& node = *static_cast<const TSearchResult_Node*>(c);
        if (!DPTValidateIP.IsAcceptable(node.Address, true)) continue;
        auto* source = new TDownload_Node;
        source->Address = node.Address;
        source->Port = node.Port;
        source->FileIndex = node.FileIndex;
        source->Announced = node.Announced;
        source->NodeFileName = node.NodeFileName;
        download->AddChild(source);
    }
    return download;
}
