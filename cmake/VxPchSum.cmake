# cmake -DIN=<precompiled header> -DOUT=<IN>.sum -P VxPchSum.cmake
#
# Writes the checksum that ccache reads in place of the precompiled header itself
# (CCACHE_PCH_EXTSUM): hashing the header of 170 to 290 MB once per source cost a first build
# about as much CPU as compiling. Written under a temporary name and renamed, so a stopped build
# never leaves a checksum that belongs to no header.
if(NOT DEFINED IN OR NOT DEFINED OUT)
  message(FATAL_ERROR "VxPchSum: IN and OUT are needed")
endif()
file(SHA256 "${IN}" sum)
file(WRITE "${OUT}.part" "${sum}\n")
file(RENAME "${OUT}.part" "${OUT}")
