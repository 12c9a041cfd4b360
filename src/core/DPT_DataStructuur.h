#pragma once
// Owner of the data tree: builds it, loads the data file at start, saves it every 15
// minutes and at exit, and destroys the tree at exit.
#include <mutex>
#include <string>
#include <thread>

class TData;

class tDPTDataStructuur {
public:
    // Builds the tree from the data file in home (a directory path ending in '/'); ends
    // the program with the corrupted-file message when neither generation can be read.
    explicit tDPTDataStructuur(std::string home);
    // Saves, then destroys the whole tree.
    ~tDPTDataStructuur();
    tDPTDataStructuur(const tDPTDataStructuur&) = delete;
    tDPTDataStructuur& operator=(const tDPTDataStructuur&) = delete;

    // Reads the newest complete generation: a Vandrel.Nw left by a save that was cut off
    // during its renames, else Vandrel.Dat, else Vandrel.Bak.
    void Load();
    // Writes Vandrel.Nw and rotates the generations; false when the save failed (the
    // previous files then stay as they were). The files are on the disk when it returns.
    bool Save();
    // The "AutoSave" process, and the saves that downloads and user changes ask for: saves
    // only while the program is running. The new files are in place when it returns, and
    // a thread of its own waits for the disk to hold them: the window must not wait for
    // the disk (often a tenth of a second on a busy one). A process that is killed leaves
    // the new file; a power cut just after may leave the one before. While the last save
    // is still being synced, the save is asked for again a moment later.
    void AutoSave();

    TData* Root() const { return root_; }
    std::string DataPath() const { return home_ + "Vandrel.Dat"; }
    std::string BackupPath() const { return home_ + "Vandrel.Bak"; }
    std::string NewPath() const { return home_ + "Vandrel.Nw"; }
    std::string NumbersPath() const { return home_ + "Vandrel.ids"; }

    static const char* const CorruptedMessage;

    // The moments of the rotation at which a kill leaves the files in a new state.
    enum class SaveStep { NewWritten, DataKeptAsBackup, NewInPlace };
    // Called after each step, by saves and by a load that finishes a rotation; lets tests
    // end the process there. Unset: nothing.
    static void (*OnSaveStep)(SaveStep step);

private:
    enum class SyncMode { Now, Later };
    bool Write(SyncMode sync);
    // Syncs Vandrel.Dat and the directory on the sync thread; a request while it syncs
    // makes it sync once more.
    void SyncLater();
    // Waits for the sync thread to end.
    void FinishSync();
    bool LoadFrom(const std::string& path);
    bool NewGenerationWaits() const;
    // Vandrel.Dat becomes Vandrel.Bak (when there is one), then Vandrel.Nw becomes Vandrel.Dat.
    void Rotate(SyncMode sync = SyncMode::Now);
    void DiscardTree();

    std::string home_;
    TData* root_ = nullptr;
    bool busy_ = false;
    std::thread syncer_;
    std::mutex syncMutex_;
    bool syncing_ = false;   // under syncMutex_
    bool syncAgain_ = false; // under syncMutex_
};
