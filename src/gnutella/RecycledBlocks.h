#pragma once
// Allocation from a bounded stock of freed blocks, for the class-specific operator new and
// delete of records that come and go by the hundred thousand per second (queued
// descriptors, ping routing records): they reuse their memory instead of asking the heap
// each time. Main thread only, like the records.
#include <cstddef>
#include <new>
#include <vector>

template <class T, std::size_t Keep> class RecycledBlocks {
public:
    static void* Allocate(std::size_t size) {
        std::vector<void*>& blocks = Stock().blocks;
        if (size != sizeof(T) || blocks.empty()) return ::operator new(size);
        void* block = blocks.back();
        blocks.pop_back();
        return block;
    }
    // A derived class of another size goes to the heap both ways.
    static void Free(void* block, std::size_t size) {
        std::vector<void*>& blocks = Stock().blocks;
        if (size == sizeof(T) && blocks.size() < Keep) {
            blocks.push_back(block);
            return;
        }
        ::operator delete(block);
    }

private:
    struct Blocks {
        std::vector<void*> blocks;
        ~Blocks() {
            for (void* block : blocks)
                ::operator delete(block);
        }
    };
    static Blocks& Stock() {
        static Blocks stock;
        return stock;
    }
};
