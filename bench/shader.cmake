# Shader assembler and translator against the GL driver's compile of the same shaders.
if(TARGET zyn_d3d9_shader)
  pkg_check_modules(ZYNSH_BENCH_SDL2 IMPORTED_TARGET sdl2)
  find_package(OpenGL COMPONENTS OpenGL)
  if(ZYNSH_BENCH_SDL2_FOUND AND TARGET OpenGL::OpenGL)
    zyn_bench(bench_Shader SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_Shader.cpp
              ${CMAKE_SOURCE_DIR}/tests/platform/shader/ShaderGlHarness.cpp
              ${CMAKE_SOURCE_DIR}/platform/d3d9/D3D9ShaderGlue.cpp ${CMAKE_SOURCE_DIR}/platform/d3d9/D3D9FixedFunction.cpp
              LIBS zyn_d3d9_shader PkgConfig::ZYNSH_BENCH_SDL2 OpenGL::OpenGL)
    if(TARGET bench_Shader)
      target_include_directories(bench_Shader PRIVATE ${CMAKE_SOURCE_DIR}/tests/platform/shader)
    endif()
  endif()
endif()
