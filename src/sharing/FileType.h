#pragma once
// A file type: a named group of extensions with an optional size range, and its
// extensions.
#include "core/Data.h"

class TFileExt : public TData {
public:
    TFileExt();
    TFileExt(std::string extension, bool shared);

    std::string Extension; // without the dot
    bool Shared = false;   // kept and shown only; no sharing decision reads it

    void SaveToFile(TextFile& f) override;
    void LoadFromFile(TextFile& f) override;
};

class TFileType : public TData {
public:
    static constexpr int32_t DangerousIndex = 999;

    TFileType();

    int32_t DisplayIndex = 0;
    std::string Description;
    int32_t MinSize = 0;
    int32_t MaxSize = 0;
    uint8_t SizeUnit = 0; // 0 bytes, 1 KB, 2 MB

    // The extensions in list order, joined by ";".
    std::string ExtensionList() const;
    // "1 - 20 MB", "5 - KB", or empty without a size range.
    std::string SizeText() const;
    void AddExtension(std::string extension, bool shared);
    void FreeExtensions();

    void SaveToFile(TextFile& f) override;
    void LoadFromFile(TextFile& f) override;
    void LoadChild(TextFile& f, uint8_t tag) override;

    std::string GetCaption() const override { return Description; }
    std::string GetTitle() const override { return "File type - " + Description; }
    int GetDetailColWidth(int column) const override { return column == 0 ? 75 : 2000; }
    std::string GetDetailCell(int column, int row, int& style) const override;
    void FillButtonBar(ButtonBar& bar) override;
    bool IsButtonEnabled(int buttonId) const override;
    std::string GetCellText(int column) const override;
    void Open() override;
    void KeyPressed(char key) override;
};
