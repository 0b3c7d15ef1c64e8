# The tool that writes the PDF samples made in code (tests/fixtures/*.pdf):
#   ninja qorm-make-fixtures && ./qorm-make-fixtures ../tests/fixtures
add_executable(qorm-make-fixtures EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/tests/fixtures/make/MakeFixtures.cpp)
target_link_libraries(qorm-make-fixtures PRIVATE -Wl,--whole-archive qormhost -Wl,--no-whole-archive PkgConfig::QPDF dl)
# The hostile structure samples, for trying the driver on them:
#   ./qorm-make-hostile /tmp/hostile (built with everything, so that it keeps building)
add_executable(qorm-make-hostile ${CMAKE_SOURCE_DIR}/tests/fixtures/make/MakeHostile.cpp)
target_link_libraries(qorm-make-hostile PRIVATE -Wl,--whole-archive qormhost -Wl,--no-whole-archive PkgConfig::QPDF dl)
