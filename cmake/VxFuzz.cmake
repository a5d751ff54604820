# -DVX_FUZZ=ON: the libFuzzer build (clang only). Every library is compiled with coverage for
# libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer (which stops at its first report, so
# that a finding leaves a reproducer); fuzz/ then builds one fuzzer per reader. Meant for its own
# build folder (./scripts/fuzz uses build-fuzz); the ordinary build and CI stay on g++.
option(VX_FUZZ "Build the libFuzzer harnesses of fuzz/ with ASan and UBSan (clang)" OFF)
if(VX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VX_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -gline-tables-only)
  add_link_options(-fsanitize=address,undefined)
endif()
