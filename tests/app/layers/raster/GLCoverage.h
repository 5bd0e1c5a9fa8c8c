// A hidden GL context with a square single-channel target, for comparing our rasterisers with
// the driver's. Coordinates are window pixels with y growing upwards from the bottom row, as
// glReadPixels returns them; the driver samples pixel (x, y) at (x + 0.5, y + 0.5).
#pragma once

#include <SDL.h>
#include <epoxy/gl.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace rastertest {

class GLCoverage {
public:
    explicit GLCoverage(int Size) : m_Size(Size) {}
    ~GLCoverage() {
        if (m_Context != nullptr) {
            glDeleteFramebuffers(1, &m_Fbo);
            glDeleteRenderbuffers(1, &m_Color);
            glDeleteBuffers(1, &m_Vbo);
            glDeleteQueries(1, &m_Query);
            SDL_GL_DeleteContext(m_Context);
        }
        if (m_Window != nullptr) SDL_DestroyWindow(m_Window);
    }
    GLCoverage(const GLCoverage &) = delete;
    GLCoverage &operator=(const GLCoverage &) = delete;

    // False with a message on stderr where no GL context can be made.
    bool Init() {
        static const bool VideoUp = SDL_Init(SDL_INIT_VIDEO) == 0 && SDL_GL_LoadLibrary(nullptr) == 0;
        if (!VideoUp) return Fail("SDL video");
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
        m_Window = SDL_CreateWindow("coverage", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (m_Window == nullptr) return Fail("window");
        m_Context = SDL_GL_CreateContext(m_Window);
        if (m_Context == nullptr) return Fail("context");
        glGenRenderbuffers(1, &m_Color);
        glBindRenderbuffer(GL_RENDERBUFFER, m_Color);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, m_Size, m_Size);
        glGenFramebuffers(1, &m_Fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, m_Fbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_Color);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return Fail("render target");
        glViewport(0, 0, m_Size, m_Size);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_BLEND);
        glDisable(GL_MULTISAMPLE);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, m_Size, 0, m_Size, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glGenBuffers(1, &m_Vbo);
        glGenQueries(1, &m_Query);
        return true;
    }

    // Draws the triangles (x, y pairs, three per triangle) in white on black; answers the
    // number of covered samples.
    uint64_t Draw(const std::vector<float> &Xy) {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glColor4f(1, 1, 1, 1);
        glBindBuffer(GL_ARRAY_BUFFER, m_Vbo);
        glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(Xy.size() * sizeof(float)), Xy.data(), GL_STREAM_DRAW);
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(2, GL_FLOAT, 0, nullptr);
        glBeginQuery(GL_SAMPLES_PASSED, m_Query);
        glDrawArrays(GL_TRIANGLES, 0, (GLsizei)(Xy.size() / 2));
        glEndQuery(GL_SAMPLES_PASSED);
        glDisableClientState(GL_VERTEX_ARRAY);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        GLuint64 Samples = 0;
        glGetQueryObjectui64v(m_Query, GL_QUERY_RESULT, &Samples);
        return Samples;
    }

    // The red channel of the target, bottom row first.
    std::vector<unsigned char> Read() {
        std::vector<unsigned char> p((size_t)m_Size * m_Size);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, m_Size, m_Size, GL_RED, GL_UNSIGNED_BYTE, p.data());
        return p;
    }

    int Size() const { return m_Size; }

private:
    bool Fail(const char *What) {
        std::fprintf(stderr, "GL coverage: no %s: %s\n", What, SDL_GetError());
        return false;
    }

    int m_Size;
    SDL_Window *m_Window = nullptr;
    SDL_GLContext m_Context = nullptr;
    GLuint m_Fbo = 0, m_Color = 0, m_Vbo = 0, m_Query = 0;
};

} // namespace rastertest
