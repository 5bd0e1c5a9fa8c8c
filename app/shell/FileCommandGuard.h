// Holds PenInterface::FileCommandBusy for its life; nested guards keep it set. Every scene
// load and save holds one, from the File menu, the command line, the crash backup and the
// exchange alike: the boxes they may show run frames, and the frame's exchange step, autosave
// and dropped files must not work on a scene that is half read or half written. Main thread.
#pragma once

class FileCommandGuard {
public:
    FileCommandGuard();
    ~FileCommandGuard();
    FileCommandGuard(const FileCommandGuard &) = delete;
    FileCommandGuard &operator=(const FileCommandGuard &) = delete;

private:
    bool Was;
};
