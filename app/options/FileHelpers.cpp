/*
 * Expands the user-data placeholder of a folder buffer, renames files and picks bracketed options
 * out of exchange text. The routines do not call one another, and the text returned by getopts is
 * the one result that lives on in a shared buffer.
 */
#include "app/options/FileHelpers.h"

#include "app/reflection/DString.h"
#include "app/render/PlatformShims.h"
#include "comms/core/cIO.h"
#include "comms/platform/cLog.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

// The whole text has to match, so a folder already expanded, or one such as "UserData/Brushes",
// passes through unchanged and repeated calls do no harm.
void EnsureUD(DString &Folder) {
    const char *Text = Folder.cpchar();
    if (Text == nullptr || (std::strcmp(Text, "UserData\\") != 0 && std::strcmp(Text, "UserData/") != 0)) {
        return;
    }
    const comms::cStr Path = comms::cIO::EnsureAbsolutePath(GetSafeUserFolder("UserData/"));
    std::string Absolute = Path.ToCharPtr();
    if (Absolute.empty() || Absolute.back() != '/') {
        Absolute += '/';
    }
    Folder.Assign(Absolute.c_str());
}

void __rename(const char *From, const char *To) {
    if (From == nullptr || To == nullptr) {
        return;
    }
    const comms::cStr a = comms::cIO::EnsureAbsolutePath(From);
    const comms::cStr b = comms::cIO::EnsureAbsolutePath(To);
    if (std::rename(a.ToCharPtr(), b.ToCharPtr()) != 0) {
        comms::cLog::Warning("Could not rename \"%s\" to \"%s\": %s", a.ToCharPtr(), b.ToCharPtr(),
                             std::strerror(errno));
    }
}

const char *getopts(const char *Text, const char *Key) {
    if (Text == nullptr || Key == nullptr) {
        return nullptr;
    }
    const char *Found = std::strstr(Text, Key);
    if (Found == nullptr) {
        return nullptr;
    }
    // With the key "[DisplExt=" and the text "[DisplExt=tga]", Start is at the "t" and End at the
    // bracket, which gives "tga".
    const char *Start = Found + std::strlen(Key);
    const char *End = std::strchr(Start, ']');
    if (End == nullptr) {
        return nullptr;
    }
    // The buffer outlives the return but is overwritten by the next successful call, so copy one
    // value before asking for another.
    thread_local std::string Value;
    Value.assign(Start, size_t(End - Start));
    return Value.c_str();
}

int getoptv(const char *Text, const char *Key) {
    if (Text == nullptr || Key == nullptr) {
        return -1;
    }
    const char *Found = std::strstr(Text, Key);
    if (Found == nullptr) {
        return -1;
    }
    const char *p = Found + std::strlen(Key);
    while (*p == ' ' || *p == '\t') {
        p++;
    }
    bool Negative = false;
    if (*p == '-' || *p == '+') {
        Negative = *p == '-';
        p++;
    }
    long long Value = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        Value = Value * 10 + (*p - '0');
        // Capping after each digit keeps the next multiplication far from overflow. The cap is one
        // above INT_MAX so that "-2147483648" still comes out exactly.
        if (Value > static_cast<long long>(INT_MAX) + 1) {
            Value = static_cast<long long>(INT_MAX) + 1;
        }
    }
    if (Negative) {
        Value = -Value;
    }
    return Value > INT_MAX ? INT_MAX : Value < INT_MIN ? INT_MIN : int(Value);
}
