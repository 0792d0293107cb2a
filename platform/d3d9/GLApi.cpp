// Loading the GL entry points and reporting GL errors.
#include "platform/d3d9/GLApi.h"

#include <SDL.h>

#include <cstdint>
#include <cstdio>

namespace zyn::d3d9::gl {

#define ZYN_GL_DEFINE(type, name) type name = nullptr;
ZYN_GL_FUNCTIONS(ZYN_GL_DEFINE)
#undef ZYN_GL_DEFINE

namespace {

// The driver's own entry points. The public pointers are these, or counting stand-ins while
// call counting is on, so that counting costs nothing when it is off.
namespace driver {
#define ZYN_GL_DEFINE(type, name) type name = nullptr;
ZYN_GL_FUNCTIONS(ZYN_GL_DEFINE)
#undef ZYN_GL_DEFINE
}  // namespace driver

bool counting = false;
uint64_t calls = 0;

template <class F, F* Real>
struct Counted;
template <class R, class... A, R(APIENTRYP* Real)(A...)>
struct Counted<R(APIENTRYP)(A...), Real> {
    static R APIENTRY call(A... a)
    {
        ++calls;
        return (*Real)(a...);
    }
};

void Route()
{
#define ZYN_GL_ROUTE(type, name) name = counting ? &Counted<type, &driver::name>::call : driver::name;
    ZYN_GL_FUNCTIONS(ZYN_GL_ROUTE)
#undef ZYN_GL_ROUTE
}

}  // namespace

bool Load(const char** missing)
{
    // Always reload: SDL unloads the GL library with its last GL window, so pointers from an
    // earlier context may be stale.
#define ZYN_GL_LOAD(type, name) \
    driver::name = reinterpret_cast<type>(SDL_GL_GetProcAddress(#name)); \
    if (driver::name == nullptr) { \
        if (missing) \
            *missing = #name; \
        return false; \
    }
    ZYN_GL_FUNCTIONS(ZYN_GL_LOAD)
#undef ZYN_GL_LOAD
    Route();
    return true;
}

void SetCallCounting(bool on)
{
    counting = on;
    if (driver::glGetError)
        Route();
}

uint64_t CallCount() { return calls; }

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
