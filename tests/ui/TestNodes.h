/*
 * Rows record what a control does to them: keys are appended to a string, opens and cell reads are
 * counted, and a test reads the fields back afterwards. The list is itself a row that supplies two
 * column headers and orders its children, with column and direction packed into one sort mode.
 */
#pragma once
// Small nodes for the controls: a list of rows with a key, a text, keys pressed and opens.
#include "core/Data.h"

#include <string>
#include <vector>

struct Row : TData {
    explicit Row(std::string text = {}, int key = 0, std::string group = {})
        : Text(std::move(text)), Key(key), Group(std::move(group)) {}
    std::string Text;
    int Key;
    std::string Group;
    std::string keys; // every key delivered
    int opened = 0;
    int cellReads = 0;

    std::string GetCaption() const override { return Text; }
    std::string GetCellText(int column) const override {
        // The count has to change inside a const override, hence the cast.
        ++const_cast<Row*>(this)->cellReads;
        return column == 0 ? Text : std::to_string(Key);
    }
    void KeyPressed(char key) override { keys += key; }
    void Open() override { ++opened; }
    std::string GetGroupKey() const override { return Group; }
    std::string GetGroupCaption(int column) const override {
        return "caption " + std::to_string(column);
    }
};

// Sorts by Key (column 1) or Text (column 0), falling back on the creation order.
struct RowList : Row {
    RowList() {
        ColumnCount = 2;
        ShowInTree = true;
        ExpandedInTree = true;
    }
    ColumnHeader GetColumnHeader(int column) const override {
        return column == 0 ? ColumnHeader{"Text", 100, false} : ColumnHeader{"Key", 60, true};
    }
    // Modes 1 and 2 sort columns 0 and 1 descending, 101 and 102 ascending; mode 102 gives column
    // 102 - 101 = 1. The casts require each child compared to be a Row.
    bool CompareChildren(int mode, const TData* x, const TData* y) const override {
        if (mode == 0) return TData::CompareChildren(mode, x, y);
        const auto& a = static_cast<const Row&>(*x);
        const auto& b = static_cast<const Row&>(*y);
        const bool ascending = mode > 100;
        const int column = ascending ? mode - 101 : mode - 1;
        if (column == 0 && a.Text != b.Text) return ascending ? a.Text < b.Text : a.Text > b.Text;
        if (column == 1 && a.Key != b.Key) return ascending ? a.Key < b.Key : a.Key > b.Key;
        return x->CreationId < y->CreationId;
    }
};
