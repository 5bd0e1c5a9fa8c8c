// The interface's one-line text entry: edits a text in place in the engine's modal text box
// (comms::cIO::InputString), which tests answer through its hook. Main thread only.
#pragma once

#include "app/reflection/DString.h"

#include <cstddef>

// Edits Text, a terminated string in a buffer of Size bytes (at least 1), in a box at (x, y)
// of the tree (y down from the viewer's top). When the input is accepted the result replaces
// Text, cut to Size - 1 bytes at a character boundary; a number written with decimal commas
// (only digits, commas, minus signs, full stops and blanks) gets full stops instead. Answers
// whether the input was accepted; Text is unchanged otherwise.
bool InputText(int x, int y, char *Text, std::size_t Size);
// The same for a buffer of 512 bytes.
bool InputText(int x, int y, char *Text);
// The same for a text of any length; MaxLength > 0 cuts the accepted text to that many bytes
// at a character boundary. Text is unchanged when the input is cancelled.
bool InputText(int x, int y, DString &Text, int MaxLength = 0);
