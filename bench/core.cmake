# Core runtime: stream primitives over files, buffered, against one ReadFile/WriteFile per value.
zyn_bench(bench_Stream SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_Stream.cpp LIBS zyn_core)
