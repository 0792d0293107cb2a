// The D3DX utility library look-alike: include this for all of it.
//
// math (d3dx9math.h), core and buffers (d3dx9core.h), textures and surfaces (d3dx9tex.h),
// meshes and declarations (d3dx9mesh.h), effects (d3dx9effect.h) and the shader assembler
// (d3dx9shader.h). Built on the Direct3D 9 interfaces only; see each header for its threads.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9core.h"
#include "platform/d3dx9/d3dx9effect.h"
#include "platform/d3dx9/d3dx9math.h"
#include "platform/d3dx9/d3dx9mesh.h"
#include "platform/d3dx9/d3dx9shader.h"
#include "platform/d3dx9/d3dx9tex.h"
