/*
 * Helps tests with temporary folders, files, environment variables, shell commands, blocking
 * reads, picture comparison and heap counts. The folder and environment helpers undo their work in
 * their destructors, so a test's changes end with its scope. Most of the others report failure
 * through an empty or false result, while the picture comparison fails the running test itself.
 * That comparison builds on the rest: it keeps the count of differing pixels in a temporary folder
 * and reads it back as text.
 */
#include "tests/support/TestUtil.h"

#include "app/core/Sanitizers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace pelmtest {

TempDir::TempDir() {
    std::string Pattern = (std::filesystem::temp_directory_path() / "pelmtest-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so Pattern has to be a writable
    // string. On failure m_Path stays empty, which tells the destructor there is nothing to
    // remove.
    char *Made = mkdtemp(Pattern.data());
    m_Path = Made ? Made : "";
}

TempDir::~TempDir() {
    if (!m_Path.empty()) {
        std::error_code Ignored;
        // The error_code overload reports a failed removal without throwing, which a destructor
        // must not do.
        std::filesystem::remove_all(m_Path, Ignored);
    }
}

std::string SourceDir() {
    const char *Dir = std::getenv("PELM_SOURCE_DIR");
    return Dir ? Dir : PELM_SOURCE_DIR_DEFAULT;
}

std::string ReadFile(const std::string &Path) {
    std::ifstream In(Path, std::ios::binary);
    std::ostringstream Bytes;
    Bytes << In.rdbuf();
    return Bytes.str();
}

std::vector<std::vector<int>> ReadIntRows(const std::string &Path) {
    std::vector<std::vector<int>> Rows;
    std::istringstream Text(ReadFile(Path));
    std::string Line;
    while (std::getline(Text, Line)) {
        if (Line.empty() || Line[0] == '#') continue;
        std::istringstream Numbers(Line);
        std::vector<int> Row;
        // Reading stops at the first thing that is not an integer: "3 4 x 5" gives the row {3, 4}.
        for (int v; Numbers >> v;) Row.push_back(v);
        Rows.push_back(Row);
    }
    return Rows;
}

EnvGuard::EnvGuard(const char *Name) : m_Name(Name) {
    const char *Value = std::getenv(Name);
    // Kept apart from the value, so a variable set to an empty string is restored as empty and not
    // unset.
    m_Had = Value != nullptr;
    if (m_Had) {
        m_Value = Value;
    }
}

EnvGuard::~EnvGuard() {
    if (m_Had) {
        setenv(m_Name, m_Value.c_str(), 1);
    } else {
        unsetenv(m_Name);
    }
}

bool WriteFile(const std::string &Path, const std::string &Bytes) {
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
    return static_cast<bool>(Out);
}

std::string CommandOutput(const std::string &Command, bool *Ok) {
    std::string Out;
    FILE *p = popen((Command + " 2>/dev/null").c_str(), "r");
    if (Ok != nullptr) {
        *Ok = false;
    }
    if (p == nullptr) {
        return Out;
    }
    char Buffer[4096];
    size_t n;
    // Reads to the end before pclose, since closing the pipe early could end a command that is
    // still writing.
    while ((n = fread(Buffer, 1, sizeof Buffer, p)) > 0) {
        Out.append(Buffer, n);
    }
    const int Status = pclose(p);
    if (Ok != nullptr) {
        *Ok = Status == 0;
    }
    return Out;
}

} // namespace pelmtest

namespace pelmtest {

bool MakeFifo(const std::string &Path) { return mkfifo(Path.c_str(), 0600) == 0; }

bool FinishesWithoutAWriter(const std::string &Fifo, void (*Load)(void *), void *Arg) {
    std::atomic<bool> Done{false}, LetGo{false};
    std::thread Watchdog([&] {
        // Load gets about 3 seconds (300 waits of 10 ms) to finish by itself.
        for (int i = 0; i < 300 && !Done; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // A reader blocked in open() lets a writer in at once; the reader then sees the end.
        while (!Done) {
            // With O_NONBLOCK this open fails while nobody reads the FIFO, so success means a
            // reader was there and the watchdog itself cannot hang.
            const int Fd = open(Fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (Fd >= 0) {
                LetGo = true;
                close(Fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    Load(Arg);
    Done = true;
    // The thread uses this function's locals by reference, so it must end before they do.
    Watchdog.join();
    return !LetGo;
}

} // namespace pelmtest

namespace pelmtest {

void ExpectPictureMatches(const std::string &Got, const std::string &Reference, int MaxDifferent) {
    if (getenv("PELM_UPDATE_REFERENCES") != nullptr) {
        std::error_code e;
        std::filesystem::copy_file(Got, Reference, std::filesystem::copy_options::overwrite_existing, e);
        ASSERT_FALSE(e) << Reference << ": " << e.message();
        return;
    }
    ASSERT_TRUE(std::filesystem::exists(Reference)) << "no reference " << Reference << "; review " << Got
                                                    << " and copy it";
    ASSERT_EQ(std::system("command -v compare >/dev/null 2>&1"), 0) << "ImageMagick is missing: run tools/setup";
    TempDir Dir;
    const std::string Count = Dir.File("ae.txt");
    // compare prints its metric on stderr, hence the redirection; the count decides, not the exit
    // status, which is also nonzero for pictures that merely differ.
    std::system(("compare -metric AE -fuzz 3% '" + Reference + "' '" + Got + "' null: 2>'" + Count + "'").c_str());
    const std::string Text = ReadFile(Count);
    char *End = nullptr;
    const double Different = strtod(Text.c_str(), &End);
    // End still at the start means no number was read, such as when compare printed an error.
    ASSERT_NE(End, Text.c_str()) << "compare answered: " << Text;
    EXPECT_LE(Different, MaxDifferent) << "see " << Got;
}

// Where a sanitizer replaces the heap, the C library's count sees none of it.
#if defined(PELM_ASAN) || defined(__SANITIZE_THREAD__)
#define PELM_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PELM_SANITIZER_HEAP 1
#endif
#endif

#if defined(PELM_SANITIZER_HEAP)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

size_t HeapBytesInUse() {
#if defined(PELM_SANITIZER_HEAP)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = mallinfo2();
    // Large blocks are mapped outside the arenas and counted only in hblkhd, so both figures are
    // needed.
    return m.uordblks + m.hblkhd;
#endif
}

} // namespace pelmtest
