#pragma once
// Downloads completed lately: at most MaxEntries, the one completed longest ago makes room.
// An entry follows its file through the library by the file's index, so it finds the file
// again after it was renamed or moved.
#include "core/Data.h"

#include <string>
#include <string_view>

class TSharedFile;

class tRecentDownload : public TData {
public:
    tRecentDownload();

    std::string FileName; // the name it was downloaded under
    int32_t FileSize = 0;
    double CompletedAt = 0;
    int32_t LibraryIndex = 0;
    std::string Hash; // Base32 SHA-1, or empty

    // The library file of the entry; none when it has gone.
    TSharedFile* LibraryFile() const;
    // Its name now, or "N/A".
    std::string CurrentFileName() const;
    // Its directory now without the trailing '/', or "N/A".
    std::string CurrentPath() const;

    void PlayRecent();
    void RenameRecent();
    void MoveRecent();
    // Deletes the file (the library asks first when its settings say so); the entry stays.
    void DeleteRecent();
    // Leaves the list at the next clock tick.
    void RemoveEntry();

    void SaveToFile(TextFile& f) override;
    void LoadFromFile(TextFile& f) override;
    std::string GetTitle() const override { return FileName; }
    int GetDetailColWidth(int column) const override;
    std::string GetDetailCell(int column, int row, int& style) const override;
    void FillButtonBar(ButtonBar& bar) override;
    bool IsButtonEnabled(int buttonId) const override;
    std::string GetCellText(int column) const override;
    void Open() override;
    void KeyPressed(char key) override;
};

class tRecentDownloadLst : public TData {
public:
    static constexpr int MaxEntries = 300;

    tRecentDownloadLst();

    // Appends a new entry, even for a file that is in the list already.
    void AddRecentDownload(std::string_view fileName, int32_t fileSize, std::string_view hash,
                           int32_t libraryIndex, double completedAt);
    // The entry of a file with that size and the same name in any letter case, or the same
    // hash when the hash is given; none when there is none.
    const tRecentDownload* FindRecent(std::string_view fileName, int32_t fileSize,
                                      std::string_view hash) const;
    // Frees every entry once the user agrees; the files stay on disk.
    void ClearList();

    // Appends; above MaxEntries the entries completed longest ago are freed.
    void AddChild(TData* child) override;
    // Modes 1 to 5: current name, size, date, current path, downloaded name; above 100
    // ascending.
    bool CompareChildren(int mode, const TData* x, const TData* y) const override;
    void SaveToFile(TextFile& f) override;
    void LoadFromFile(TextFile& f) override;
    void LoadChild(TextFile& f, uint8_t tag) override;
    std::string GetCaption() const override { return "Recent downloads"; }
    std::string GetTitle() const override { return "Recent downloads"; }
    void BuildDetailPanel(PanelBuilder& panel) override;
    void FillButtonBar(ButtonBar& bar) override;
    bool IsButtonEnabled(int buttonId) const override;
    ColumnHeader GetColumnHeader(int column) const override;
};
