// EXR_io: a set of named single-channel float images of one size, read from and written to
// OpenEXR files. Row 0 of every channel is the top row of the picture (the first row of the
// file's data window); rows run left to right.
//
// Every library error (missing, damaged or unwritable file) is caught here and becomes a
// false answer with one warning in the log; nothing throws out of this class. Reading is
// safe on untrusted files. An object belongs to one caller at a time; the library itself
// encodes and decodes with its global thread pool.
#pragma once

#include "comms/core/cList.h"

#include <cstddef>
#include <cstdint>
#include <functional>

struct exr_channel {
    exr_channel();
    ~exr_channel();
    exr_channel(const exr_channel &) = delete;
    exr_channel &operator=(const exr_channel &) = delete;

    char Name[64];    // zero-terminated, at most 63 characters
    float *Data;      // Width * Height floats, row after row
    int32_t OwnsData; // Data is released with the channel
};

class EXR_io {
public:
    enum { MaxChannels = 256 };

    EXR_io();
    ~EXR_io() { Clear(); }
    EXR_io(const EXR_io &) = delete;
    EXR_io &operator=(const EXR_io &) = delete;

    // Releases every channel (with its data when owned); count and size become 0.
    void Clear();
    // Starts an empty channel table of the given size (clearing what was there).
    void SetSize(int Width, int Height);
    // Appends a channel owning a new, uninitialised buffer of Width * Height floats for
    // the caller to fill; the name is cut to 63 characters. Null when the table is full,
    // the size is empty or memory runs out.
    exr_channel *AddChannel(const char *Name);

    // Writes every channel as FLOAT, ZIP-compressed, through a temporary file renamed
    // over Path. False (with a warning) on an empty table or size or a failed write; an
    // existing file then stays as it was.
    bool Store(const char *Path);
    // The file's bytes as Store would write them (appended to Bytes).
    bool StoreToMemory(comms::cList<unsigned char> *Bytes);
    // Reads three channels: "R", "G" and "B", each replaced by "X", "Y" or "Z" when the
    // file has that channel; channels missing from the file read 0. False (warning logged
    // for a library error) on an unreadable file or an empty data window; the object is
    // then empty.
    bool Restore(const char *Path);
    // As Restore, but takes every channel of the file in the library's order (sorted by
    // name), at most MaxChannels, names cut to 63 characters.
    bool Restore2(const char *Path);
    // Restore (AllChannels false) or Restore2 from Size bytes of a file held in memory.
    bool RestoreFromMemory(const void *Bytes, size_t Size, bool AllChannels);

    int Count;
    exr_channel *Channels[MaxChannels];
    int Width;
    int Height;
};

// Writes Count float channels named Names, Width x Height, as EXR_io::Store does, without
// holding them whole: Fill puts rows [y0, y0 + Rows) of channel c into Channels[c]
// (Rows * Width floats, row after row, row 0 the top). False with a warning on a failed
// write (an existing file then stays as it was) or bad measures.
bool StoreExrBands(const char *Path, int Width, int Height, const char *const *Names, int Count,
                   const std::function<void(int y0, int Rows, float *const *Channels)> &Fill);

// Reads the three colour channels of an EXR file held in memory as EXR_io::Restore does,
// interleaved: Allocate is given the window's size and returns room for Width * Height * 3
// floats (row after row, row 0 the top, R, G, B per pixel), or null to refuse. False, with
// a warning for a library error, on an unreadable file.
bool ReadExrColour(const void *Bytes, size_t Size, const std::function<float *(int Width, int Height)> &Allocate);
