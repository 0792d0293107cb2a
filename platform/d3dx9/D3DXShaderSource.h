// Where shader and effect source text comes from: the caller's ID3DXInclude, or files opened
// relative to the including file. Internal to the D3DX look-alike; any thread.
#pragma once

#include <string>

#include "platform/d3dx9/d3dx9effect.h"
#include "platform/d3dx9/hlsl/HlslCompiler.h"

namespace zyn::d3dx {

// The #include opener for a source named fileName ("memory" for text without a file).
hlsl::IncludeOpener IncludeOpenerFor(LPD3DXINCLUDE include, const std::string& fileName);

}  // namespace zyn::d3dx
