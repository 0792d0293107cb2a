# The mixer and the Ogg stream path.
pkg_check_modules(ZYN_BENCH_VORBIS IMPORTED_TARGET vorbisenc vorbisfile vorbis ogg)
if(TARGET zyn_sound AND ZYN_BENCH_VORBIS_FOUND)
  zyn_bench(bench_sound SOURCES ${CMAKE_CURRENT_LIST_DIR}/sound_bench.cpp
            LIBS zyn_sound PkgConfig::ZYN_BENCH_VORBIS)
endif()
