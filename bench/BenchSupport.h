// What several benches share: the engine's OpenGL backend on a hidden window (headless under
// SDL_VIDEODRIVER=offscreen) with the shipped data folder read and written into a temporary one,
// and a hash for test patterns.
#pragma once

#include "bench/BenchTemp.h"
#include "comms/core/cIO.h"
#include "comms/core/cStr.h"
#include "comms/platform/cLog.h"
#include "comms/render/cRender.h"
#include "comms/render/cRenderGL.h"
#include "comms/render/cViewer.h"

#include <SDL.h>

#include <cstdint>

namespace benchsupport {

// A well-mixed 32-bit hash.
inline uint32_t Mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// The render facade on the OpenGL backend with a 64 x 64 viewer.
struct HeadlessGL {
    SDL_Window *Handle = nullptr;
    comms::cViewer Viewer;

    // Data (shaders) come from DataDir, a text that lives for the process; the window is Width x
    // Height. What is written by name goes to the temporary folder unless the bench writes its
    // own data folder (WritesAside false: one it made itself). False when no window or context
    // can be made.
    bool Start(const char *DataDir, int Width = 64, int Height = 64, bool WritesAside = true) {
        static const char *Data = nullptr;
        Data = DataDir;
        comms::cMain_OnInitPath = [](comms::cStr *Folder) { *Folder = Data; };
        if (WritesAside) {
            comms::cIO::SetDefaultSourceWriteFolder((TempFolder("written") + "/").c_str());
        }
        comms::cLog::AnswerDialog = [](const comms::cLog::Dialog &) { return (int)comms::cLog::DialogClosed; };
        if (SDL_Init(SDL_INIT_VIDEO) != 0 || SDL_GL_LoadLibrary(nullptr) != 0) {
            return false;
        }
        comms::cRenderGL::SetWindowAttributes();
        Handle = SDL_CreateWindow("bench", 0, 0, Width, Height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (Handle == nullptr) {
            return false;
        }
        comms::cRender::SetInstance(new comms::cRenderGL);
        if (!comms::cRender::Init(Handle, 0)) {
            return false;
        }
        Viewer.m_State.Viewport = comms::cRect(0, 0, float(Width), float(Height));
        Viewer.Update();
        comms::cRender::SetViewer(&Viewer);
        return true;
    }
};

} // namespace benchsupport
