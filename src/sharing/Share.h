#pragma once
// One shared directory.
#include "core/Data.h"

class TShare : public TData {
public:
    TShare();
    TShare(std::string path, bool shareSubdirs, bool defaultDownloadDir);
    // Library files that still name this share as owner forget it.
    ~TShare() override;

    std::string Path; // no trailing '/', except the root "/"
    bool ShareSubdirs = false;
    bool DefaultDownloadDir = false;
    int32_t FileCount = 0; // not saved
    int64_t TotalSize = 0; // not saved

    void SaveToFile(TextFile& f) override;
    void LoadFromFile(TextFile& f) override;

    std::string GetCaption() const override { return Path; }
    std::string GetTitle() const override { return "Share - " + Path; }
    int GetDetailColWidth(int column) const override { return column == 0 ? 90 : 1900; }
    std::string GetDetailCell(int column, int row, int& style) const override;
    void FillButtonBar(ButtonBar& bar) override;
    bool IsButtonEnabled(int buttonId) const override;
    std::string GetCellText(int column) const override;
    void Open() override;
    void KeyPressed(char key) override;
};
