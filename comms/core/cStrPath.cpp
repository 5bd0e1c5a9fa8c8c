// Path and file-name members of comms::cStr.
#include "comms/core/cStr.h"

#include <cstring>

namespace comms {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Highest index in [From, To] holding a separator; -1 if none.
int LastSeparator(const char *s, int From, int To) {
    for (int i = To; i >= From; i--) {
        if (IsSeparator(s[i])) {
            return i;
        }
    }
    return -1;
}

// Index of the extension's '.' in the last component; -1 if the component has none.
int ExtensionDot(const char *s, int Length) {
    // The scan stops at a separator, so a dot in a folder name never counts: "a.b/c" gives -1,
    // while "a/c.tar.gz" gives its last dot, index 7.
    for (int i = Length - 1; i >= 0; i--) {
        if (s[i] == '.') {
            return i;
        }
        if (IsSeparator(s[i])) {
            return -1;
        }
    }
    return -1;
}

// The form in which two path characters are compared.
signed char PathChar(char c) {
    if (c >= 'A' && c <= 'Z') {
        c = static_cast<char>(c - 'A' + 'a');
    } else if (c == '/') {
        c = '\\';
    }
    // Signed on every platform, so bytes above 127 compare as negative whether or not plain char
    // is signed.
    return static_cast<signed char>(c);
}

bool HasSeparatorFrom(const char *s) {
    for (; *s != 0; s++) {
        if (IsSeparator(*s)) {
            return true;
        }
    }
    return false;
}

// Start of the file name: after the last separator, the last character excluded.
int FileNameStart(const char *s, int Length) { return LastSeparator(s, 0, Length - 2) + 1; }

} // namespace

cStr cStr::GetFileExtension() const {
    const int Dot = ExtensionDot(m_Str, m_Length);
    return Dot < 0 ? cStr() : cStr(m_Str + Dot + 1);
}

cStr cStr::GetFileName() const {
    if (m_Length == 0) {
        return cStr();
    }
    // A closing separator stays part of the name: for "a/b/" the search starts at index 2, finds
    // the separator at 1 and the result is "b/".
    return cStr(m_Str + FileNameStart(m_Str, m_Length));
}

cStr cStr::GetFileBase() const {
    if (m_Length == 0) {
        return cStr();
    }
    const int Start = FileNameStart(m_Str, m_Length);
    int End = Start;
    // Stops at the first dot of the name, whereas the extension begins at the last one:
    // "d/a.tar.gz" has the base "a" and the extension "gz".
    while (End < m_Length && m_Str[End] != '.') {
        End++;
    }
    cStr Base;
    Base.Copy(m_Str, Start, End - Start);
    return Base;
}

cStr cStr::GetFilePath() const {
    const int Sep = LastSeparator(m_Str, 0, m_Length - 1);
    cStr Path;
    if (Sep >= 0) {
        Path.Copy(m_Str, 0, Sep + 1);
    }
    return Path;
}

void cStr::RemoveFileExtension() {
    const int Dot = ExtensionDot(m_Str, m_Length);
    if (Dot >= 0) {
        Remove(Dot, m_Length - Dot);
    }
}

void cStr::RemoveFileName() {
    // Index 0 is left out of the search, so "/a" takes the same branch as "a". Otherwise the
    // separator goes with the name: "a/b" becomes "a".
    const int Sep = LastSeparator(m_Str, 1, m_Length - 1);
    if (Sep < 0) {
        SetLength(0, 0);
        return;
    }
    Remove(Sep, m_Length - Sep);
}

void cStr::RemoveFilePath() {
    const int Sep = LastSeparator(m_Str, 0, m_Length - 1);
    if (Sep >= 0) {
        Remove(0, Sep + 1);
    }
}

void cStr::SetFileExtension(const char *Extension) {
    if (Owns(Extension)) {
        const cStr Piece(Extension); // the steps below change and may move this text
        SetFileExtension(Piece.m_Str);
        return;
    }
    RemoveFileExtension();
    // Both "txt" and ".txt" turn "a.b" into "a.txt".
    if (Extension[0] != '.') {
        Append('.');
    }
    Append(Extension);
}

void cStr::SetFileDefaultExtension(const char *Extension) {
    // A bare closing dot counts as an extension, so "a." stays as it is.
    if (ExtensionDot(m_Str, m_Length) >= 0) {
        return;
    }
    if (Owns(Extension)) {
        const cStr Piece(Extension); // growth moves this text
        SetFileDefaultExtension(Piece.m_Str);
        return;
    }
    if (Extension[0] != '.') {
        Append('.');
    }
    Append(Extension);
}

void cStr::SetFilePath(const char *Folder) {
    const cStr Name = GetFileName();
    Copy(Folder != nullptr ? Folder : "");
    AppendPath(Name.m_Str);
}

void cStr::SetFileDefaultPath(const char *Folder) {
    if (LastSeparator(m_Str, 0, m_Length - 1) >= 0) {
        return;
    }
    const cStr Old(*this);
    Copy(Folder != nullptr ? Folder : "");
    AppendPath(Old.m_Str);
}

void cStr::AppendPath(const char *Component) {
    if (Component == nullptr || Component[0] == 0) {
        return;
    }
    // The component may be this string's own text.
    const cStr Piece(Component);
    const char *p = Piece.m_Str;
    // The sum is taken in 64 bits, where two int lengths can't overflow. Nothing has been appended
    // yet if the room is refused.
    if (!EnsureLength(static_cast<long long>(m_Length) + Piece.m_Length + 2)) {
        return;
    }
    if (m_Length > 0 && !IsSeparator(m_Str[m_Length - 1])) {
        Append('/');
    }
    // Drops one leading separator, so that "a/" and "/b" join as "a/b".
    if (IsSeparator(*p)) {
        p++;
    }
    const int Start = m_Length;
    Append(p);
    // Only the new part is converted; backslashes that were there before stay.
    Replace('\\', '/', Start, m_Length - Start);
}

void cStr::EnsureTrailingBackslash() {
    // An empty string stays empty, since a lone slash would turn it into the root.
    if (m_Length > 0 && !IsSeparator(m_Str[m_Length - 1])) {
        Append('/');
    }
}

void cStr::BackSlashesToSlashes() { Replace('\\', '/'); }

void cStr::SlashesToBackSlashes() { Replace('/', '\\'); }

void cStr::RemoveFileAbsPath(const char *Base) {
    if (IndexOf(Base, 0, m_Length, true) == 0) {
        Remove(0, Base != nullptr ? static_cast<int>(std::strlen(Base)) : 0);
        if (m_Length > 0 && IsSeparator(m_Str[0])) {
            Remove(0, 1);
        }
        return;
    }
    cList<cStr> Own, Other;
    Split(m_Str, &Own, "/\\");
    Split(Base, &Other, "/\\");
    // Without a common first component there is no relative path and the string stays unchanged.
    // The emptiness tests must come first, as they guard index 0.
    if (Own.IsEmpty() || Other.IsEmpty() || !EqualsNoCase(&Own[0], &Other[0])) {
        return;
    }
    int i = 1;
    while (i < Own.Count() && i < Other.Count() && EqualsNoCase(&Own[i], &Other[i])) {
        i++;
    }
    cStr Result;
    // Each component of Base past the common part costs one "..": "a/b/c" against "a/d" shares
    // only "a" and becomes "../b/c".
    for (int k = i; k < Other.Count(); k++) {
        Result.AppendPath("..");
    }
    for (int k = i; k < Own.Count(); k++) {
        Result.AppendPath(Own[k].m_Str);
    }
    *this = Result;
}

int cStr::ComparePath(const char *a, const char *b) { return ComparePath(a, b, 0x7fffffff); }

int cStr::ComparePath(const char *a, const char *b, int n) {
    for (int i = 0; i < n; i++) {
        const signed char ca = PathChar(a[i]);
        const signed char cb = PathChar(b[i]);
        if (ca == cb) {
            if (ca == 0) {
                return 0;
            }
            continue;
        }
        // At the first difference, text with a separator still ahead sorts first, so folder
        // contents precede plain files: "b/x" comes before "a". This scan ignores n, so both
        // strings must be zero-terminated.
        const bool FolderA = HasSeparatorFrom(a + i);
        const bool FolderB = HasSeparatorFrom(b + i);
        if (FolderA != FolderB) {
            return FolderA ? -1 : 1;
        }
        return ca > cb ? 1 : -1;
    }
    return 0;
}

int cStr::ComparePath(const cStr *a, const cStr *b) { return ComparePath(a->m_Str, b->m_Str); }

bool cStr::EqualsPath(const cStr *a, const cStr *b) { return ComparePath(a->m_Str, b->m_Str) == 0; }

} // namespace comms
