// One-time glslang start-up for the HLSL compiler (callers hold the compile lock).
#pragma once

namespace zyn::hlsl {

void EnsureGlslangProcess();

}  // namespace zyn::hlsl
