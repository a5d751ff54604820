# Output folders that mirror the installed suite, and test registration.
#
#   build/suite/            launcher and suite-wide files
#   build/suite/Modules/    every other program, shared library, palette and the data folder

set(VX_SUITE_DIR ${CMAKE_BINARY_DIR}/suite)
set(VX_MODULES_DIR ${VX_SUITE_DIR}/Modules)
set(VX_BENCH_DIR ${CMAKE_BINARY_DIR}/bench)
# Files of other projects that the tests compare our readers with (their origin and licences:
# testdata/reference/README.md).
set(VX_REFERENCE_DATA_DIR ${CMAKE_SOURCE_DIR}/testdata/reference)
file(MAKE_DIRECTORY ${VX_MODULES_DIR})

set(VX_WARNINGS -Wall -Wextra -Wno-unused-parameter)

# What goes before a test's command to run it on an X server of its own, followed by one argument:
# the screen (WIDTHxHEIGHTxDEPTH) and any further arguments for the server. See cmake/xvfbtest.
set(VX_XVFB_TEST ${CMAKE_SOURCE_DIR}/cmake/xvfbtest)

# Test programs of the optimised build compile their own code without optimisation and with
# line tables only (-O0 -g1): the libraries they test keep their -O2 and their own floating-point
# options, and a failure's backtrace still names every function, file and line. On an idle
# machine the optimiser took about a third of a test object's compile time (test bodies full of
# QtTest's macros); with eight compilers at once mapping the precompiled header dominates and
# the gain shrinks to a few per cent of the CPU. A Debug build keeps its own flags.
set(VX_TEST_COMPILE_OPTIONS $<$<CONFIG:RelWithDebInfo>:-O0> $<$<CONFIG:RelWithDebInfo>:-g1>)

# vx_program(<target> [ROOT]): places an executable in Modules/ (or the suite root).
function(vx_program target)
  cmake_parse_arguments(ARG "ROOT" "" "" ${ARGN})
  if(ARG_ROOT)
    set(dir ${VX_SUITE_DIR})
  else()
    set(dir ${VX_MODULES_DIR})
  endif()
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${dir}
    BUILD_RPATH "$ORIGIN;$ORIGIN/Modules"
    INSTALL_RPATH "$ORIGIN")
  target_compile_options(${target} PRIVATE ${VX_WARNINGS})
endfunction()

# vx_shared_library(<target>): a deliverable shared library in Modules/.
function(vx_shared_library target)
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${VX_MODULES_DIR}
    RUNTIME_OUTPUT_DIRECTORY ${VX_MODULES_DIR}
    PREFIX ""
    BUILD_RPATH "$ORIGIN"
    INSTALL_RPATH "$ORIGIN")
  target_compile_options(${target} PRIVATE ${VX_WARNINGS})
endfunction()

# vx_static_library(<target> <sources...>): a module linked into several programs.
function(vx_static_library target)
  add_library(${target} STATIC ${ARGN})
  target_compile_options(${target} PRIVATE ${VX_WARNINGS})
endfunction()

# _vx_test_moc(<target> <sources...>): runs moc itself for a test program, in place of AUTOMOC.
# A test declares its test class in its source and includes the source's .moc; a fixture header
# listed among the sources, or beside one of them, may declare a class of its own. AUTOMOC costs
# a CMake run per program that reads the whole build's settings, and a compiler run for its
# (here always empty) collection source: for two hundred test programs, a minute of a first
# build. Sources added to a test program after vx_qtest are not looked at.
function(_vx_test_moc target)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_moc)
  set(files)
  foreach(src IN LISTS ARGN)
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE path)
    list(APPEND files ${path})
    if(path MATCHES "\\.cpp$")
      cmake_path(REPLACE_EXTENSION path .h OUTPUT_VARIABLE header)
      if(EXISTS ${header})
        list(APPEND files ${header})
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES files)
  set(outputs)
  set(included OFF)
  foreach(path IN LISTS files)
    if(NOT EXISTS ${path} OR NOT path MATCHES "\\.(cpp|h)$")
      continue()
    endif()
    file(STRINGS ${path} declares REGEX "^[ \t]*Q_(OBJECT|GADGET|NAMESPACE)" LIMIT_COUNT 1)
    if(NOT declares)
      continue()
    endif()
    cmake_path(GET path STEM stem)
    if(path MATCHES "\\.h$")
      set(out ${dir}/moc_${stem}.cpp)
    else()
      set(out ${dir}/${stem}.moc)
      set(included ON)
    endif()
    add_custom_command(OUTPUT ${out}
      COMMAND Qt6::moc ${path} -o ${out}
      DEPENDS ${path} Qt6::moc
      COMMENT "moc ${stem}"
      VERBATIM)
    list(APPEND outputs ${out})
  endforeach()
  if(included)
    target_include_directories(${target} PRIVATE ${dir})
  endif()
  target_sources(${target} PRIVATE ${outputs})
  set_target_properties(${target} PROPERTIES AUTOMOC OFF AUTOUIC OFF)
endfunction()

# Tests of the programs that talk to the radar unit (VX_Scan, the device test, the simulator)
# use the unit's fixed UDP ports on 127.0.0.1, so two of them on one loopback would meet. Where
# this machine gives a process a network namespace of its own, each such test runs in one through
# tools/ownnet (vx_ownnet: a loopback of its own, same user and group) and they run side by side;
# where it does not (a container without the capability, user namespaces switched off) they share
# the machine's loopback and one CTest resource lock runs them one after another. The check
# mirrors what vx_ownnet does: root enters a network namespace directly, anyone else (or root
# refused) through a user namespace mapping the user to itself.
function(vx_check_own_network)
  get_property(checked GLOBAL PROPERTY VX_OWN_NETWORK_CHECKED)
  if(checked)
    return()
  endif()
  set(ok OFF)
  find_program(VX_UNSHARE unshare)
  if(VX_UNSHARE)
    execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(uid STREQUAL "0")
      execute_process(COMMAND ${VX_UNSHARE} --net true RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
      if(rc EQUAL 0)
        set(ok ON)
      endif()
    endif()
    if(NOT ok)
      execute_process(COMMAND ${VX_UNSHARE} --user --map-current-user --net true RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
      if(rc EQUAL 0)
        set(ok ON)
      endif()
    endif()
  endif()
  if(ok)
    message(STATUS "Fixed-port tests: each in a network namespace of its own, side by side")
  else()
    message(STATUS "Fixed-port tests: no network namespace here, one after another on the shared loopback")
  endif()
  set_property(GLOBAL PROPERTY VX_OWN_NETWORK ${ok})
  set_property(GLOBAL PROPERTY VX_OWN_NETWORK_CHECKED ON)
endfunction()

# vx_fixed_ports_launcher(<var>): what to put before the command of a test using the fixed ports
# (vx_ownnet, or nothing where there are no namespaces); vx_fixed_ports_lock(<tests...>) then sets
# the lock where it is needed. vx_qtest's FIXED_PORTS does both.
function(vx_fixed_ports_launcher var)
  vx_check_own_network()
  get_property(ok GLOBAL PROPERTY VX_OWN_NETWORK)
  if(ok)
    set(${var} $<TARGET_FILE:vx_ownnet> PARENT_SCOPE)
  else()
    set(${var} "" PARENT_SCOPE)
  endif()
endfunction()

function(vx_fixed_ports_lock)
  vx_check_own_network()
  get_property(ok GLOBAL PROPERTY VX_OWN_NETWORK)
  if(NOT ok)
    set_tests_properties(${ARGN} PROPERTIES RESOURCE_LOCK vx_radar_fixed_ports)
  endif()
endfunction()

# vx_qtest(<name> SOURCES ... [LIBS ...] [LABEL label] [XVFB [SCREEN WxHxD]] [TIMEOUT s] [LOCALE name]
#          [FIXED_PORTS])
# A QtTest executable registered with CTest, run headless, under the C locale unless LOCALE names
# another (writers of numbers run under a comma-decimal one such as ru_RU.UTF-8). FIXED_PORTS:
# the test uses the radar unit's fixed ports (see vx_check_own_network).
function(vx_qtest name)
  cmake_parse_arguments(ARG "XVFB;FIXED_PORTS" "LABEL;TIMEOUT;LOCALE;SCREEN" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  _vx_test_moc(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
  target_compile_options(${name} PRIVATE ${VX_WARNINGS} ${VX_TEST_COMPILE_OPTIONS})
  target_compile_definitions(${name} PRIVATE
    VX_REFERENCE_DATA_DIR="${VX_REFERENCE_DATA_DIR}"
    VX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VX_SUITE_DIR="${VX_SUITE_DIR}"
    VX_MODULES_DIR="${VX_MODULES_DIR}"
    VX_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
    VX_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests VX_TEST_PROGRAM ON)
  set(launcher)
  if(ARG_FIXED_PORTS)
    vx_fixed_ports_launcher(launcher)
    add_dependencies(${name} vx_ownnet)
  endif()
  if(ARG_XVFB)
    # SCREEN: the screen of the computer the windows are made for (a field computer's 1024x768x24).
    if(NOT ARG_SCREEN)
      set(ARG_SCREEN 1920x1080x24)
    endif()
    add_test(NAME ${name} COMMAND ${launcher} ${VX_XVFB_TEST} ${ARG_SCREEN} $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${launcher} $<TARGET_FILE:${name}>)
  endif()
  if(NOT ARG_LABEL)
    set(ARG_LABEL misc)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(NOT ARG_LOCALE)
    set(ARG_LOCALE C.UTF-8)
  endif()
  # ctest starts the tests of the highest COST first. Once it has timed a run it goes by those
  # times; on the first run (a fresh clone) the time limit is the hint: a test allowed long is a
  # long one, and started early it does not end the run alone.
  # QtTest's own limit of five minutes a function goes up to the test's: its watchdog thread (Qt
  # 6.4) restarts its clock only when it wakes between two functions or rows, and on a busy
  # machine it may not, so that rows of several functions added up ended a test that was well
  # within its time.
  math(EXPR function_timeout_ms "${ARG_TIMEOUT} * 1000")
  set_tests_properties(${name} PROPERTIES
    LABELS ${ARG_LABEL}
    TIMEOUT ${ARG_TIMEOUT}
    COST ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=${ARG_LOCALE};QTEST_FUNCTION_TIMEOUT=${function_timeout_ms}")
  if(ARG_FIXED_PORTS)
    vx_fixed_ports_lock(${name})
  endif()
endfunction()

# vx_benchmark(<name> SOURCES ... [LIBS ...]): built with the suite, run by ./scripts/bench.
function(vx_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_compile_options(${name} PRIVATE ${VX_WARNINGS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VX_BENCH_DIR})
endfunction()

# vx_draw_pictures(<out-var> <folder> <relative files...>): draws the named pictures into
# <folder> at build time with vx_drawpictures (resources/pictures) and returns their paths.
function(vx_draw_pictures var folder)
  set(outputs)
  foreach(f IN LISTS ARGN)
    list(APPEND outputs ${folder}/${f})
  endforeach()
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:vx_drawpictures> ${folder} ${ARGN}
    DEPENDS vx_drawpictures
    COMMENT "Drawing pictures in ${folder}"
    VERBATIM)
  set(${var} ${outputs} PARENT_SCOPE)
endfunction()
