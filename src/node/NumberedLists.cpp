/*
 * Lists shares, then searches, then one "results N" list for each search, where N is the search's
 * item number; branches that do not exist are left out.
 */
#include "core/Branches.h"
#include "core/ItemNumbers.h"
#include "search/SearchLst.h"
#include "sharing/ShareLst.h"

#include <string>

std::vector<NumberedList> NumberedLists() {
    std::vector<NumberedList> lists;
    if (Branches.shares) lists.push_back({"shares", Branches.shares});
    if (!Branches.searches) return lists;
    lists.push_back({"searches", Branches.searches});
    for (const TData* search = Branches.searches->FirstChild; search; search = search->Next)
        lists.push_back({"results " + std::to_string(ItemNumber(*search)), search});
    return lists;
}
