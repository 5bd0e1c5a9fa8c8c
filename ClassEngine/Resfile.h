// Binary file handles: the application's thin layer over C-library streams.
//
// - A handle is a small number naming an entry of a table of open files (never a pointer);
//   -1 (all bits set) is the invalid handle. Every operation accepts -1, does nothing and
//   answers 0, and so does a handle that was closed.
// - Paths go through the file hub: relative paths are relative to the default folder,
//   writes land in the write folder (missing folders are created), reads try the
//   write-folder copy first and fall back to a case-insensitive match of the name.
// - RRewrite writes into a temporary file beside the target; RClose renames it over the
//   target only when every write went through, so a failed write never replaces a file.
// - Different handles may be used on different threads; one handle by one thread at a time.
#pragma once

// Open for binary reading, for writing (replacing the file) or for appending. The handle,
// or -1 for a null path or a file that cannot be opened.
unsigned int RReset(const char *Path);
unsigned int RRewrite(const char *Path);
unsigned int RAppend(const char *Path);
// Bytes transferred; Buffer holds Count bytes.
unsigned int RBlockRead(unsigned int Handle, void *Buffer, unsigned int Count);
unsigned int RBlockWrite(unsigned int Handle, void *Buffer, unsigned int Count);
// To an absolute offset, or by an offset from the current position: 0 on success.
int RSeek(unsigned int Handle, int Offset);
int RSeekFromCurrent(unsigned int Handle, int Offset);
// The file's size; the position is kept.
int RFileSize(unsigned int Handle);
// 0 on success; nonzero when the file could not be written out (the old file then stays).
int RClose(unsigned int Handle);
// The layer keeps no error state: always 0. Failures show as -1 handles and short counts.
int IOresult();
