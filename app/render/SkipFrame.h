// Single frames presented in the middle of a long computation on the main thread (the offline
// renderer, progress boxes): the frame routine runs exactly once between two render frames.
// Main thread only.
#pragma once

// Frames onetime still lets pass.
extern int nccl;
// False (one frame fewer to go) while nccl is above 0; true once it is 0.
bool onetime();

// When true the frame draws nothing (a long computation runs the modal loop itself and has
// drawn the frame it presents).
extern bool IgnoreRender;

// Ends the render frame, renders exactly one more frame (one platform event handled, through
// onetime) and begins a new render frame.
void SkipFrame();
