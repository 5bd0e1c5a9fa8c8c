// Application-wide services of the start-up and of long work: the shader preload, the product
// variant, the write test, the mesh file types for file dialogs and single frames rendered
// in the middle of a computation. Main thread only.
#pragma once

#include "app/render/SkipFrame.h"

#include <cstddef>

// Preloads the known shaders, then starts the log of shaders requested later
// ("UnknownShaders.txt", emptied first).
void InitShaders();

// 1 when the first word of "config.txt" is "tessamo", 2 for "Quorvel", -1 otherwise or
// when the file is missing. Read once per run.
int GetConfigType();
// The same answer for the file at Path, read now (no caching).
int ReadConfigType(const char *Path);

// On its first call for the write folder: tells the user when "testwrite.dat" cannot be
// written there.
void TestFileAccess();

// Registers the mesh codecs once; their number.
int GetCodecsNum();
// Codec i of the registry, 0 <= i < GetCodecsNum(); "" and false outside.
const char *GetCodecExt(int i);
bool CodecCanExport(int i);
bool CodecCanImport(int i);
// Appends Prefix + extension + Suffix for every codec that writes (reads) files, then drops
// the last character this call appended (the closing separator). Buffer holds Size bytes
// with its terminator; when the result would not fit it is left as it was and the answer
// is false.
bool AddCodecsStringExport(char *Buffer, size_t Size, const char *Prefix, const char *Suffix);
bool AddCodecsStringImport(char *Buffer, size_t Size, const char *Prefix, const char *Suffix);


void SetFatTex();
void StepShr();
void InitMutexSet();
