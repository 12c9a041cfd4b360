/*
 * Gives list items numbers from a registry keyed by the parent's CreationId and carries them over
 * a restart in a text file. ItemNumber fills the registry on demand. ItemNumbersText rebuilds it
 * from the lists of NumberedLists and yields the text, and LoadItemNumbers puts the stored numbers
 * back by position. The registry has no lock; WriteItemNumbers is the step that does not touch it.
 */
#include "core/ItemNumbers.h"

#include "core/Data.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unordered_map>

namespace {
struct ListNumbers {
    // ItemNumber only raises it, so the number of a child that has left is not given again.
    int32_t next = 1;
    std::unordered_map<int64_t, int32_t> byItem; // CreationId -> number
};

// By the list's CreationId, which no other node of the run shares.
std::unordered_map<int64_t, ListNumbers>& Registry() {
    static std::unordered_map<int64_t, ListNumbers> registry;
    return registry;
}
} // namespace

int32_t ItemNumber(const TData& item) {
    if (!item.Parent) return 0;
    // If C is asked for first in a new list A, B, C, they get 1, 2 and 3; when B goes and D joins,
    // D gets 4.
    ListNumbers& numbers = Registry()[item.Parent->CreationId];
    if (const auto found = numbers.byItem.find(item.CreationId); found != numbers.byItem.end())
        return found->second;
    // New items are numbered in list order, whichever of them is asked for first.
    for (const TData* child = item.Parent->FirstChild; child; child = child->Next)
        if (numbers.byItem.try_emplace(child->CreationId, numbers.next).second) ++numbers.next;
    // An item that is not among its parent's children was not numbered above; it is stored with 0
    // here.
    return numbers.byItem[item.CreationId];
}

TData* ItemWithNumber(const TData& list, int32_t number) {
    for (TData* child = list.FirstChild; child; child = child->Next)
        if (ItemNumber(*child) == number) return child;
    return nullptr;
}

std::string ItemNumbersText() {
    std::unordered_map<int64_t, ListNumbers> kept;
    std::ostringstream text;
    for (const NumberedList& entry : NumberedLists()) {
        if (!entry.list) continue;
        ListNumbers& fresh = kept[entry.list->CreationId];
        std::ostringstream numbers;
        for (const TData* child = entry.list->FirstChild; child; child = child->Next) {
            const int32_t n = ItemNumber(*child);
            fresh.byItem[child->CreationId] = n;
            numbers << ' ' << n;
        }
        // Read after the loop, because ItemNumber raises next when it meets a new child.
        fresh.next = Registry()[entry.list->CreationId].next;
        // Two children numbered 1 and 3 with 4 as the next number give "shares : 4 1 3".
        text << entry.name << " : " << fresh.next << numbers.str() << '\n';
    }
    // Replacing the whole registry also drops the lists that NumberedLists did not return.
    Registry() = std::move(kept);
    return text.str();
}

void WriteItemNumbers(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".new";
    {
        // The inner block closes the stream before the rename; if the flush fails, the file at
        // path stays as it was.
        std::ofstream out(temporary, std::ios::trunc);
        out << text;
        if (!out.flush()) return;
    }
    std::rename(temporary.c_str(), path.c_str());
}

void SaveItemNumbers(const std::string& path) {
    WriteItemNumbers(path, ItemNumbersText());
}

void LoadItemNumbers(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    // Lists are looked up line by line: "results N" needs the searches' numbers first.
    while (std::getline(in, line)) {
        const size_t colon = line.find(" : ");
        if (colon == std::string::npos) continue;
        const std::string name = line.substr(0, colon);
        std::istringstream values(line.substr(colon + 3));
        int32_t next = 0;
        std::vector<int32_t> numbers;
        if (!(values >> next)) continue;
        for (int32_t n; values >> n;)
            numbers.push_back(n);
        const TData* list = nullptr;
        for (const NumberedList& entry : NumberedLists())
            if (entry.name == name) list = entry.list;
        if (!list || int32_t(numbers.size()) != list->ChildCount) continue;
        ListNumbers restored;
        restored.next = next;
        size_t i = 0;
        for (const TData* child = list->FirstChild; child; child = child->Next, ++i) {
            restored.byItem[child->CreationId] = numbers[i];
            // Keeps next above the restored numbers: a line with next 3 and the numbers 1 and 5
            // ends with next 6.
            if (numbers[i] >= restored.next) restored.next = numbers[i] + 1;
        }
        Registry()[list->CreationId] = std::move(restored);
    }
}
