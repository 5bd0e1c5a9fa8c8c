/*
 * Keeps a text in one pool buffer that grows on demand, and edits, splits, reads and writes it.
 * New text from Assign, Add, print and Replace0 goes through Append, which gets its room from
 * Allocate and writes the terminator behind the last character. The fields str, L and MaxL
 * describe one buffer and have to change together. When memory runs out, Append reports it and
 * leaves the text as it found it. The Extract methods eat the string from the front, so repeated
 * calls walk through its tokens.
 */
#include "app/reflection/DString.h"

#include "app/reflection/TotalPool.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cIO.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Need counts the terminator, so a text of 7 characters has a need of 8 and gets 16 bytes. Above
// 127 the need is rounded up to a multiple of 16, and a result above 512 grows by half plus 128:
// 600 becomes 608, then 608 + 304 + 128 = 1040. The sum is done in 64 bits so that it cannot
// overflow; -1 means that the capacity would not fit an int.
int DString::CapacityFor(int Need) {
    if (Need <= 7) {
        return 8;
    }
    if (Need <= 15) {
        return 16;
    }
    if (Need <= 31) {
        return 32;
    }
    if (Need <= 63) {
        return 64;
    }
    if (Need <= 127) {
        return 128;
    }
    int64_t c = (int64_t(Need) + 15) & ~int64_t(15);
    if (c > 512) {
        c = (c + c / 2 + 128) & ~int64_t(15);
    }
    return c > INT_MAX - 15 ? -1 : int(c);
}

bool DString::Allocate(int Need) {
    if (Need <= MaxL) {
        // A need of 0 on an empty string also ends here, with no buffer to terminate.
        if (str != nullptr) {
            str[L] = 0;
        }
        return true;
    }
    const int Cap = CapacityFor(Need);
    if (Cap < 0) {
        return false;
    }
    // The result goes to a local first: on failure str and MaxL still describe the old buffer.
    unsigned char *p = _getPOOL()->Realloc(reinterpret_cast<unsigned char *>(str), MaxL, Cap);
    if (p == nullptr) {
        return false;
    }
    str = reinterpret_cast<char *>(p);
    MaxL = Cap;
    str[L] = 0;
    return true;
}

void DString::Free() {
    _getPOOL()->Free(reinterpret_cast<unsigned char *>(str), MaxL);
    str = nullptr;
    L = MaxL = 0;
}

void DString::Append(const char *Text, int n) {
    if (n <= 0) {
        return;
    }
    if (int64_t(L) + n + 1 > INT_MAX) {
        return;
    }
    // Allocate may move the buffer and leave Text pointing into the old one. The offset is
    // therefore taken before the call and applied to the new str after it.
    const bool Inside = str != nullptr && Text >= str && Text < str + MaxL;
    const ptrdiff_t Offset = Inside ? Text - str : 0;
    if (!Allocate(L + n + 1)) {
        comms::CoreError("DString: no memory for %d more characters", n);
        return;
    }
    std::memmove(str + L, Inside ? str + Offset : Text, size_t(n));
    L += n;
    str[L] = 0;
}

void DString::Assign(const char *Text) {
    if (Text == nullptr) {
        return;
    }
    if (Text[0] == 0) {
        Free();
        return;
    }
    if (Text == str) {
        return;
    }
    if (str != nullptr && Text > str && Text < str + MaxL) {
        // A tail of this string: shorter, so it fits where it is.
        const int n = int(std::strlen(Text));
        std::memmove(str, Text, size_t(n) + 1);
        L = n;
        return;
    }
    if (L > 256) {
        Free();
    }
    // A buffer that was kept is refilled from its start; Append writes at str + L.
    L = 0;
    Append(Text, int(std::strlen(Text)));
}

void DString::Assign(const DString &Other) {
    if (&Other == this) {
        return;
    }
    if (Other.L == 0) {
        Free();
    } else {
        Assign(Other.str);
    }
}

void DString::Assign(const int &Value) {
    char Buf[16];
    std::snprintf(Buf, sizeof Buf, "%d", Value);
    Assign(Buf);
}

void DString::Add(const char *Text) {
    if (Text != nullptr) {
        Append(Text, int(std::strlen(Text)));
    }
}

void DString::Add(const DString &Other) {
    if (Other.L > 0) {
        Append(Other.str, Other.L);
    }
}

void DString::Add(int Value) {
    char Buf[16];
    std::snprintf(Buf, sizeof Buf, "%d", Value);
    Add(Buf);
}

void DString::Add(char c) {
    if (c != 0) {
        Append(&c, 1);
    }
}

void DString::print(const char *Format, ...) {
    char Buf[4096];
    va_list Args;
    va_start(Args, Format);
    std::vsnprintf(Buf, sizeof Buf, Format, Args);
    va_end(Args);
    Add(Buf);
}

void DString::Replace0(const char *Pattern, const char *With) {
    if (L == 0 || Pattern == nullptr || Pattern[0] == 0) {
        return;
    }
    if (With == nullptr) {
        With = "";
    }
    const size_t pl = std::strlen(Pattern);
    if (std::strstr(str, Pattern) == nullptr) {
        return;
    }
    // Built aside: With may point into this string.
    DString Out;
    const char *s = str;
    for (const char *m = std::strstr(s, Pattern); m != nullptr; m = std::strstr(s, Pattern)) {
        Out.Append(s, int(m - s));
        Out.Add(With);
        s = m + pl;
    }
    Out.Add(s);
    // The old text goes only now, after the last read through s and With. This string then takes
    // over the buffer of Out, whose fields are cleared so that its destructor does not give the
    // same buffer back.
    Free();
    str = Out.str;
    L = Out.L;
    MaxL = Out.MaxL;
    Out.str = nullptr;
    Out.L = Out.MaxL = 0;
}

void DString::Replace(const char *Pattern, const char *Format, ...) {
    char Buf[4096];
    va_list Args;
    va_start(Args, Format);
    std::vsnprintf(Buf, sizeof Buf, Format, Args);
    va_end(Args);
    Replace0(Pattern, Buf);
}

void DString::Replace(const char *Pattern, int Value) {
    char Buf[16];
    std::snprintf(Buf, sizeof Buf, "%d", Value);
    Replace0(Pattern, Buf);
}

void DString::Replace(const char *Pattern, const DString &With) {
    if (With.L > 0) {
        DString Copy(With);
        Replace0(Pattern, Copy.str);
    }
}

void DString::Limit(int Length) {
    if (Length >= 0 && Length < L) {
        L = Length;
        str[L] = 0;
    }
}

void DString::DeleteChars(int Pos, int Count) {
    if (Pos < 0 || Count <= 0 || int64_t(Pos) + Count > L) {
        return;
    }
    // The extra byte moves the terminator along with the tail.
    std::memmove(str + Pos, str + Pos + Count, size_t(L - Pos - Count) + 1);
    L -= Count;
}

void DString::RemoveQuotes() {
    if (L > 0 && str[0] == '"') {
        DeleteChars(0, 1);
    }
    // L is tested again because a text of a single quote is already empty after the first removal.
    if (L > 0 && str[L - 1] == '"') {
        DeleteChars(L - 1, 1);
    }
}

void DString::ExtractString(DString &Out, const char *Separators, bool Quotes) {
    if (L == 0 || Separators == nullptr) {
        return;
    }
    int i = 0;
    while (i < L && std::strchr(Separators, str[i]) != nullptr) {
        i++;
    }
    if (i >= L) {
        return;
    }
    const int Start = i;
    bool InQuotes = false;
    for (; i < L; i++) {
        if (Quotes && str[i] == '"') {
            InQuotes = !InQuotes;
        } else if (!InQuotes && std::strchr(Separators, str[i]) != nullptr) {
            break;
        }
    }
    if (&Out == this) {
        return;
    }
    Out.Append(str + Start, i - Start);
    // A token that ran to the end has no separator behind it, so the whole string goes. Otherwise
    // the separator goes too: "ab,cd" split at a comma stops at i = 2, Out receives "ab", and
    // three characters are deleted, leaving "cd".
    if (i >= L) {
        Free();
    } else {
        DeleteChars(0, i + 1);
    }
}

bool DString::GetCmdLineArgument(DString &Out) {
    Out.Free();
    ExtractString(Out, " \n", true);
    Out.RemoveQuotes();
    return Out.L > 0;
}

void DString::ExtractWord(DString &Out) {
    Out.Free();
    ExtractString(Out, " ,;:\t\n\r", false);
}

void DString::ExtractWord2(DString &Out) {
    Out.Free();
    ExtractString(Out, " ,;:\t\n", false);
    // What is left holds nothing but separators, which ExtractString leaves in place. Emptying it
    // lets a loop that runs until the string is empty come to an end.
    if (Out.L == 0) {
        Free();
    }
}

void DString::ExtractLine(DString &Out) {
    Out.Free();
    ExtractString(Out, "\n", false);
}

bool DString::operator==(const char *Text) const { return std::strcmp(cpchar(), Text != nullptr ? Text : "") == 0; }

bool DString::ReadFromFile(const char *Name) {
    Free();
    if (Name == nullptr) {
        return false;
    }
    // The size comes with the open, and the text is read straight into place: the options read
    // several files on every interface build.
    uint64_t Size = 0;
    const int Fd = comms::cIO::OpenRegularFile(Name, &Size);
    if (Fd < 0) {
        return false;
    }
    bool Ok = false;
    // The limit keeps Size + 1 within an int and leaves room for the extra half that CapacityFor
    // adds.
    if (Size >= uint64_t(INT_MAX / 2)) {
        comms::CoreError("Cannot read \"%s\": too large", Name);
    } else if (Size == 0) {
        Ok = true;
    } else if (Allocate(int(Size) + 1)) {
        size_t Got = 0;
        while (Got < Size) {
            const ssize_t r = read(Fd, str + Got, size_t(Size) - Got);
            if (r < 0 && errno == EINTR) {
                continue;
            }
            // A read error or an early end of file leaves Got below Size, and the partial text is
            // dropped below.
            if (r <= 0) {
                break;
            }
            Got += size_t(r);
        }
        L = int(Got);
        str[L] = 0;
        Ok = Got == Size;
    }
    close(Fd);
    if (!Ok) {
        Free();
    }
    return Ok;
}

int DString::WriteToFile(const char *Name) {
    if (Name == nullptr || Name[0] == 0) {
        return -1;
    }
    // The temporary name extends Name, so both lie in the same directory and rename can replace
    // the old file in one step.
    std::string Tmp = std::string(Name) + ".XXXXXX";
    const int fd = mkstemp(Tmp.data());
    if (fd < 0) {
        comms::CoreError("Cannot create \"%s\"", Name);
        return -1;
    }
    comms::cIO::SetReplacementMode(fd, Name);
    bool Ok = true;
    for (int Done = 0; Ok && Done < L;) {
        const ssize_t n = write(fd, str + Done, size_t(L - Done));
        Ok = n > 0;
        Done += Ok ? int(n) : 0;
    }
    // The call stands before && so that fsync and close run even after a failed write. The data is
    // flushed before the rename, so the new name does not come to stand for text that never
    // reached the disk.
    Ok = fsync(fd) == 0 && Ok;
    Ok = close(fd) == 0 && Ok;
    if (Ok && std::rename(Tmp.c_str(), Name) != 0) {
        Ok = false;
    }
    if (!Ok) {
        std::remove(Tmp.c_str());
        comms::CoreError("Cannot write \"%s\"", Name);
        return -1;
    }
    return 0;
}
