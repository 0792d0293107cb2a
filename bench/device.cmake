# 3D device: blitter sprites (batched through the dynamic ring) against the same quads handed to
# the device in one DrawPrimitiveUP per frame.
if(TARGET zyn_d3d9)
  pkg_check_modules(ZYN_BENCH_SDL2 IMPORTED_TARGET sdl2)
  if(TARGET PkgConfig::ZYN_BENCH_SDL2)
    zyn_bench(bench_Blitter SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_Blitter.cpp
              LIBS zyn_gfx zyn_d3d9 PkgConfig::ZYN_BENCH_SDL2)
  endif()
endif()
