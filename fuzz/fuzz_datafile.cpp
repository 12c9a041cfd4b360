// A data file as the loader reads it at start: the whole tree through the field codec.
#include "core/Branches.h"
#include "core/TextFile.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TData* root = NewRootNode();
    TextFile f;
    try {
        f.OpenReadMemory(std::string(reinterpret_cast<const char*>(data), size));
        root->LoadFromFile(f);
        CompleteFixedBranches(root);
    } catch (const std::exception&) {
    }
    delete root;
    Branches = FixedBranches{};
    return 0;
}
