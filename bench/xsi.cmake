# dotXSI reader: parsing speed on a generated 50 MB file next to a plain read of the same bytes,
# and peak heap as a multiple of the file size; PIC decoding speed.
zyn_bench(bench_XSIParse SOURCES ${CMAKE_SOURCE_DIR}/bench/bench_XSIParse.cpp LIBS zyn_xsi)
