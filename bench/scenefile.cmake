# Scene loading throughput next to one plain read of the same file.
zyn_bench(bench_SceneLoad SOURCES ${CMAKE_SOURCE_DIR}/bench/bench_SceneLoad.cpp LIBS zyn_scene)
