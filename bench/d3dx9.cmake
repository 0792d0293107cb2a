# D3DX look-alike: array transforms, surface conversion, DXT encoding and face ordering, each
# next to a plain baseline of the same work measured in the same run.
zyn_bench(bench_d3dx9 SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/d3dx9_bench.cpp LIBS zyn_d3dx9 meshoptimizer::meshoptimizer)
