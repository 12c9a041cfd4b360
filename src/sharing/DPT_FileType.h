#pragma once
// The file-type driver: builds the default list from the remote settings, refreshes the
// dangerous extensions, answers lookups by type number and classifies library files, and
// runs the user's operations on the list.
#include <cstdint>
#include <string>

class TFileType;
class TFileTypeLst;

class tDPTFileType {
public:
    // Builds the list when it holds no type. Sets the program-wide DPTFileType.
    tDPTFileType();
    ~tDPTFileType();
    tDPTFileType(const tDPTFileType&) = delete;
    tDPTFileType& operator=(const tDPTFileType&) = delete;

    // The list from the remote settings 300..499, then "Dangerous"; BlockDangerous off.
    void BuildFileTypes();
    // The extensions of "Dangerous" anew from the remote settings 100..299.
    void LoadDangerousExtensions();
    TFileType* FindDangerousType() const;
    std::string GetTypeExtensions(int32_t displayIndex) const;
    TFileType* FindTypeByIndex(int32_t displayIndex) const;
    // "All" for 0; empty for an unknown number.
    std::string GetTypeName(int32_t displayIndex) const;
    // The description shown in the library's "Type" column; extension with its dot.
    std::string ClassifyFile(const std::string& extension, int32_t size) const;
    // Whether a file name belongs to the type number (0: every file).
    bool MatchesType(int32_t displayIndex, const std::string& fileName) const;
    // The lower-cased extensions of "Dangerous", each followed by ';'.
    std::string DangerousExtensionKeys() const;
    // The type with index a gets b and the one with b gets a.
    void SwapDisplayIndexes(int32_t a, int32_t b);

    // User operations.
    void AddFileTypeDialog();
    void RestoreDefaultFileTypes();
    void FileTypeSettingsDialog();
    void EditFileTypeDialog(TFileType& type);
    void RemoveFileType(TFileType& type);
    void MoveUp(TFileType& type);
    void MoveDown(TFileType& type);

private:
    void BuildFromRemoteSettings();
    void MoveBy(TFileType& type, int32_t step);
};

// The program's file-type driver; none before start-up creates it.
extern tDPTFileType* DPTFileType;
