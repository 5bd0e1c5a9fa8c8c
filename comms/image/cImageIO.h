// Saving images through the file hub's image codecs. It lives with the image rather than in
// the hub because the hub's library sits below the image's and cannot convert pixels.
#pragma once

namespace comms {

class cImage;

// Encodes Image through the codec registered for Path's extension (case ignored) and saves
// the bytes with cIO::SaveFile. A codec that wants RGB gets an Rgb8 copy (compressed images
// are decompressed first); Image itself never changes. A codec may write the file itself
// and leave the in-memory file empty. False without a message when Path has no extension or
// no codec serves it; false with the warning "Can't encode image" when encoding fails, or
// with the hub's warning when saving fails. A streaming codec (cStreamedImageCodec) given
// an absolute path writes the same bytes straight to a temporary file beside the target,
// which the hub's save rules (redirection, letter case, mode, rename) then put in place.
bool SaveImage(const char *Path, const cImage &Image);

} // namespace comms
