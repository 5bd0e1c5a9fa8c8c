/*
 * Rewrites paths held in a _str in place: the text goes through comms::cStr or comms::cIO, and the
 * result is assigned back. GetBigExt differs, leaving its argument alone and answering from a
 * static buffer.
 */
#include "app/reflection/PathForms.h"

#include "app/reflection/MemberTypes.h"
#include "comms/core/cIO.h"
#include "comms/core/cStr.h"

#include <cstring>

namespace {

// Paths are split within the 260-byte components of the system's path split.
constexpr int ComponentSize = 260;

// Cuts Text to at most 259 characters, which leaves one byte of a 260-byte buffer for the
// terminating zero. A text of 300 characters loses its last 41.
comms::cStr Clipped(const comms::cStr &Text) {
    comms::cStr Out = Text;
    if (Out.Length() >= ComponentSize) {
        Out.Remove(ComponentSize - 1, Out.Length() - (ComponentSize - 1));
    }
    return Out;
}

} // namespace

void ConvToFileName(_str &Path) {
    const comms::cStr Full(Path.cpchar());
    comms::cStr Name = Clipped(Full.GetFileBase());
    Name.Append('.');
    Name.Append(Clipped(Full.GetFileExtension()).ToCharPtr());
    Path.Assign(Name.ToCharPtr());
}

const char *GetBigExt(const char *Path) {
    static char Buffer[ComponentSize];
    comms::cStr Ext(".");
    Ext.Append(comms::cStr(Path != nullptr ? Path : "").GetFileExtension().ToCharPtr());
    // strncpy writes no terminator when the text fills all 259 bytes, so the last byte is set
    // separately.
    std::strncpy(Buffer, Clipped(Ext).ToCharPtr(), ComponentSize - 1);
    Buffer[ComponentSize - 1] = 0;
    for (char *c = Buffer; *c != 0; c++) {
        if (*c >= 'a' && *c <= 'z') {
            *c = static_cast<char>(*c - 'a' + 'A');
        }
    }
    return Buffer;
}

void CutOffExt(_str &Path) {
    comms::cStr Text(Path.cpchar());
    Text.RemoveFileExtension();
    Path.Assign(Text.ToCharPtr());
}

void ConvertPathToRelativeForm(_str &Path) {
    comms::cStr Text(Path.cpchar());
    Text.RemoveFileAbsPath(comms::cIO::GetDefaultSourceFolder().ToCharPtr());
    Path.Assign(Text.ToCharPtr());
}

void ConvertPathToFullForm(_str &Path) { Path.Assign(comms::cIO::EnsureAbsolutePath(Path.cpchar()).ToCharPtr()); }

void ConvToRelative(_str &) {}
