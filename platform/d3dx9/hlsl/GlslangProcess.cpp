// glslang's process set-up, and the two internal entry points Debian 12's static glslang build
// leaves undefined (its OGLCompiler part is not packaged): InitProcess and InitThread only have
// to make the per-thread pool index exist before the first compile.
#include "platform/d3dx9/hlsl/GlslangProcess.h"

#include <glslang/Include/InitializeGlobals.h>
#include <glslang/Public/ShaderLang.h>

namespace glslang {

bool InitProcess()
{
    static const bool ready = InitializePoolIndex();
    return ready;
}

bool InitThread() { return InitProcess(); }

}  // namespace glslang

namespace zyn::hlsl {

void EnsureGlslangProcess()
{
    static const bool ready = glslang::InitializeProcess();
    (void)ready;
}

}  // namespace zyn::hlsl
