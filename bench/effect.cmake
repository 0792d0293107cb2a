# Effects: 1000 subsets drawn through an effect pass next to the same states, shaders and
# constants set directly; the compile time of a 200-line FX file with four HLSL shaders.
if(TARGET zyn_d3d9)
  pkg_check_modules(ZYN_BENCH_FX_SDL2 IMPORTED_TARGET sdl2)
  if(TARGET PkgConfig::ZYN_BENCH_FX_SDL2)
    zyn_bench(bench_Effect SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_Effect.cpp
              ${CMAKE_SOURCE_DIR}/platform/win32/WinWindowCore.cpp
              LIBS zyn_d3dx9 zyn_d3d9 zyn_win32 PkgConfig::ZYN_BENCH_FX_SDL2)
  endif()
endif()
