# dotXSI import: 1 million triangles in 1000 meshes imported on the headless device, next to the
# reader parsing the same file; peak resident memory.
if(TARGET zyn_d3d9 AND TARGET zyn_dotxsi)
  pkg_check_modules(ZYN_BENCH_XSI_SDL2 IMPORTED_TARGET sdl2)
  if(TARGET PkgConfig::ZYN_BENCH_XSI_SDL2)
    zyn_bench(bench_XSIImport SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_XSIImport.cpp
              LIBS zyn_dotxsi zyn_scene zyn_d3d9 zyn_win32 PkgConfig::ZYN_BENCH_XSI_SDL2)
  endif()
endif()
