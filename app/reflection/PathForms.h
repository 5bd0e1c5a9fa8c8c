// Conversions of paths held in reflected strings, as the export and option panels store them.
// Extensions follow the system's split of a path: the base name runs to the first '.', the
// extension from the last '.' of the file name on.
#pragma once

class _str;

// The file name alone: base name, '.', extension ("archive.tar.gz" becomes "archive.gz",
// "maps/stone" becomes "stone.").
void ConvToFileName(_str &Path);
// The extension with its dot in ASCII capitals ("maps/disp.tif" gives ".TIF", no extension
// gives "."), in one static buffer that every call overwrites: main thread only.
const char *GetBigExt(const char *Path);
// Removes the extension and its dot.
void CutOffExt(_str &Path);
// Removes the default source folder from the front of the path.
void ConvertPathToRelativeForm(_str &Path);
// The absolute form of the path, as the file hub resolves it.
void ConvertPathToFullForm(_str &Path);
// Leaves the path as it is.
void ConvToRelative(_str &Path);
