// Small helpers shared by the tests.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace pelmtest {

// A fresh empty folder under the system's temporary folder, removed with its contents when
// the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &Path() const { return m_Path; }
    // Path + "/" + Name.
    std::string File(const std::string &Name) const { return m_Path + "/" + Name; }

private:
    std::string m_Path;
};

// Restores an environment variable (or its absence) when it goes.
class EnvGuard {
public:
    explicit EnvGuard(const char *Name);
    ~EnvGuard();
    EnvGuard(const EnvGuard &) = delete;
    EnvGuard &operator=(const EnvGuard &) = delete;

private:
    const char *m_Name;
    bool m_Had = false;
    std::string m_Value;
};

// The root of the source tree (for test data under tests/ and data/).
std::string SourceDir();

// Whole-file helpers; ReadFile answers "" for a missing file.
std::string ReadFile(const std::string &Path);
bool WriteFile(const std::string &Path, const std::string &Bytes);
// The rows of a text file of whitespace-separated integers, one row per line; blank lines
// and lines starting with '#' are skipped. Empty for a missing file.
std::vector<std::vector<int>> ReadIntRows(const std::string &Path);

// A FIFO at Path (no writer ever comes).
bool MakeFifo(const std::string &Path);
// Runs Load, which may open the FIFO at Fifo for reading. A load that waits for a writer is
// let go after a few seconds (a writer opens and closes the FIFO); the answer is whether Load
// finished without that.
bool FinishesWithoutAWriter(const std::string &Fifo, void (*Load)(void *), void *Arg);
// Standard output of a shell command (its standard error discarded); "" when it could not
// run. Ok, when given, tells whether it ended with status 0.
std::string CommandOutput(const std::string &Command, bool *Ok = nullptr);

// Expects the picture file Got to differ from the committed Reference in at most
// MaxDifferent pixels by more than a small fuzz (counted by ImageMagick).
// PELM_UPDATE_REFERENCES=1 copies Got over Reference instead.
void ExpectPictureMatches(const std::string &Got, const std::string &Reference, int MaxDifferent);

// Bytes in live heap blocks of the whole process (the sanitizer's count where it replaces the
// heap), for checking that a release really frees: compare before and after with a margin for
// what other threads hold meanwhile.
size_t HeapBytesInUse();

} // namespace pelmtest
