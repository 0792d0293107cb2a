// Loading the GL entry points and reporting GL errors.
#include "platform/d3d9/GLApi.h"

#include <SDL.h>

#include <cstdio>

namespace zyn::d3d9::gl {

#define ZYN_GL_DEFINE(type, name) type name = nullptr;
ZYN_GL_FUNCTIONS(ZYN_GL_DEFINE)
#undef ZYN_GL_DEFINE

bool Load(const char** missing)
{
    // Always reload: SDL unloads the GL library with its last GL window, so pointers from an
    // earlier context may be stale.
#define ZYN_GL_LOAD(type, name) \
    name = reinterpret_cast<type>(SDL_GL_GetProcAddress(#name)); \
    if (name == nullptr) { \
        if (missing) \
            *missing = #name; \
        return false; \
    }
    ZYN_GL_FUNCTIONS(ZYN_GL_LOAD)
#undef ZYN_GL_LOAD
    return true;
}

bool CheckErrors(const char* what, const char* file, int line)
{
    bool clean = true;
    for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError()) {
        std::fprintf(stderr, "d3d9: GL error 0x%04X after %s (%s:%d)\n", e, what, file, line);
        clean = false;
    }
    return clean;
}

}  // namespace zyn::d3d9::gl
