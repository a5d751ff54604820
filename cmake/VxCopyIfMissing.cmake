# cmake -DFROM=<factory copy> -DTO=<settings file> -P VxCopyIfMissing.cmake
#
# Gives a suite tree the settings an installed suite starts from: the factory copy becomes the
# settings file when there is none. A file that is there, however it came (the user's changes, a
# link of the user's), is never touched, so a rebuild keeps what the programs wrote.
if(NOT DEFINED FROM OR NOT DEFINED TO)
  message(FATAL_ERROR "VxCopyIfMissing: FROM and TO are needed")
endif()
if(EXISTS "${TO}" OR IS_SYMLINK "${TO}")
  return()
endif()
# Copied under a temporary name and renamed: a build stopped half-way leaves no half file that
# the next build would then keep.
file(COPY_FILE "${FROM}" "${TO}.part")
file(RENAME "${TO}.part" "${TO}")
