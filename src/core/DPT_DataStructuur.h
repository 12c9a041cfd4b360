#pragma once
// Owner of the data tree: builds it, loads the data file at start, saves it every 15
// minutes and at exit, and destroys the tree at exit.
#include <future>
#include <string>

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
    // only while the program is running. The tree is encoded before it returns; a thread
    // of its own writes, syncs and rotates the files as Save does: the window must not
    // wait for the disk (often a tenth of a second on a busy one). A process killed before
    // the thread is done leaves the files of the save before. While the last save is still
    // on its way, the save is asked for again a moment later. The first save of a home
    // removes its first data file and is written at once, as Save does.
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
    // Hands the encoded tree and the item numbers to the save thread, which writes
    // Vandrel.Nw, syncs it, rotates the generations and then writes the numbers file.
    void WriteLater(std::string bytes, std::string numbers);
    // A save is still on its thread.
    bool Saving() const;
    // Waits for the save thread to end.
    void FinishSync();
    bool LoadFrom(const std::string& path);
    bool NewGenerationWaits() const;
    // Vandrel.Dat becomes Vandrel.Bak (when there is one), then Vandrel.Nw becomes Vandrel.Dat.
    void Rotate();
    void DiscardTree();

    std::string home_;
    TData* root_ = nullptr;
    bool busy_ = false;
    std::future<bool> saved_; // of the save on its thread
};
