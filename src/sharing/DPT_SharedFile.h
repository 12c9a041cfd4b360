#pragma once
// The shared-file driver: adds files to the library, checks them against the disk, hands
// out file indexes, and runs the user's operations on library files.
#include <cstdint>
#include <string>

class RealPathCache;
class TShare;
class TSharedFile;

class tDPTSharedFile {
public:
    // Sets the program-wide DPTSharedFile.
    tDPTSharedFile();
    ~tDPTSharedFile();
    tDPTSharedFile(const tDPTSharedFile&) = delete;
    tDPTSharedFile& operator=(const tDPTSharedFile&) = delete;

    // Adds the file when it is new, has a size and lies in a share. index 0: the next
    // free index. Returns the file's index; 0 when it was known already or has no size.
    // Many files of one walk resolve their folders' links through one cache.
    uint32_t AddFile(const std::string& path, const std::string& hash, uint32_t index,
                     RealPathCache* realPaths = nullptr);
    TSharedFile* FindFileByIndex(uint32_t index) const;
    // The next index, never handed out before.
    uint32_t AllocateIndex();
    void RemoveFilesOfShare(const TShare& share);
    // One step of "SharedFileCheck": admits files that have come to rest, goes on with the
    // start-up check for a bounded number of files, or checks one file drawn at random.
    // False when it found nothing to do: no file came, changed or went.
    bool CheckRandomFile();
    // Start-up: recounts the shares and drops files that lie in no share. Whether the files
    // are still on the disk is checked after the start, a few at a time.
    void CheckLibrary();
    // One look at the disk for the file: gone, it is freed; changed, the record follows,
    // or the file is held back while something still writes it. False when nothing changed.
    bool CheckFile(TSharedFile& file);

    // User operations.
    void SortLibraryDialog(); // on the next clock tick
    void ShowSortDialog();
    void LibrarySettingsDialog();
    void PlayFile(const TSharedFile& file);
    void DeleteSharedFile(TSharedFile& file);
    void RenameSharedFile(TSharedFile& file);
    void MoveSharedFile(TSharedFile& file);

private:
    // waitUntilResting: a file changed within the last seconds is held back.
    uint32_t AddNewFile(const std::string& path, const std::string& hash, uint32_t index,
                        bool waitUntilResting, RealPathCache* realPaths = nullptr);
    // False when no held file was due.
    bool AdmitRestingFiles();
};

// The program's shared-file driver; none before start-up creates it.
extern tDPTSharedFile* DPTSharedFile;
