# Direct3D 9 module: a 100k-triangle textured, fogged scene at 1024x768 through the layer and the
# same geometry through plain OpenGL in the same run; reports the ratio of frame times.
if(TARGET zyn_d3d9)
  pkg_check_modules(ZYN_BENCH_D3D9_SDL2 IMPORTED_TARGET sdl2)
  if(TARGET PkgConfig::ZYN_BENCH_D3D9_SDL2)
    zyn_bench(d3d9_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/d3d9_bench.cpp
              ${CMAKE_SOURCE_DIR}/platform/win32/WinWindowCore.cpp
              LIBS zyn_d3d9 PkgConfig::ZYN_BENCH_D3D9_SDL2)
  endif()
endif()
