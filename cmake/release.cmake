# The benchmark's tools: the timer (wall time and peak memory of its
# children), the floor (the host's own share of the main job,
# qpdf alone) and the generator of its tagged files.
add_executable(qorm-bench ${CMAKE_SOURCE_DIR}/tools/qorm-bench.cpp)
add_executable(qorm-floor ${CMAKE_SOURCE_DIR}/tools/qorm-floor.cpp)
target_link_libraries(qorm-floor PRIVATE PkgConfig::QPDF)
add_executable(qorm-make-bench ${CMAKE_SOURCE_DIR}/tools/qorm-make-bench.cpp)
target_include_directories(qorm-make-bench PRIVATE ${CMAKE_SOURCE_DIR}/platform ${CMAKE_SOURCE_DIR})
target_link_libraries(qorm-make-bench PRIVATE qormhost PkgConfig::QPDF dl)
# The untagged pages of the reading-order row.
add_executable(qorm-make-words ${CMAKE_SOURCE_DIR}/tools/qorm-make-words.cpp)
target_include_directories(qorm-make-words PRIVATE ${CMAKE_SOURCE_DIR}/platform ${CMAKE_SOURCE_DIR})
target_link_libraries(qorm-make-words PRIVATE qormhost PkgConfig::QPDF dl)

# The main job's build (no sanitizers): the driver ends without tearing down
# the host's documents, and the program runs on an allocator made for many
# small objects. The sanitizer build keeps the full teardown for its leak checks.
set(QORM_ALLOCATOR "jemalloc" CACHE STRING "Allocator of the main job's build: jemalloc, mimalloc or system")
if(NOT QORM_SANITIZE AND TARGET qorm-host)
  target_compile_definitions(qorm-host PRIVATE QORM_QUICK_EXIT=1)
  if(QORM_ALLOCATOR STREQUAL "jemalloc")
    pkg_check_modules(JEMALLOC REQUIRED IMPORTED_TARGET jemalloc)
    target_link_libraries(qorm-host PRIVATE PkgConfig::JEMALLOC)
  elseif(QORM_ALLOCATOR STREQUAL "mimalloc")
    find_package(mimalloc REQUIRED)
    target_link_libraries(qorm-host PRIVATE mimalloc)
  endif()
endif()
