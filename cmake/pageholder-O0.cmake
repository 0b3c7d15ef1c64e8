# The page holder works by stack addresses and long jumps, which optimisation
# can change: its tests also run against a holder built without optimisation.
add_executable(test_pageholder_O0
  ${CMAKE_SOURCE_DIR}/tests/foundation/SmartPDPageTest.cpp
  ${CMAKE_SOURCE_DIR}/foundation/CSmartPDPage.cpp)
target_compile_options(test_pageholder_O0 PRIVATE -O0)
target_include_directories(test_pageholder_O0 PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/tests/foundation
                           ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/platform)
# The holder's own object comes first; the rest of the plug-in from the archive.
target_link_libraries(test_pageholder_O0 PRIVATE qorm_static
  -Wl,--whole-archive qormhost -Wl,--no-whole-archive GTest::gtest GTest::gtest_main PkgConfig::QPDF dl)
gtest_discover_tests(test_pageholder_O0 TEST_PREFIX "O0." DISCOVERY_MODE PRE_TEST
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1")
