# The string dictionaries: generated at build time from the text lists by a
# small generator, and compiled into the plug-in and the test language library.
add_executable(qorm_mkzdict ${CMAKE_SOURCE_DIR}/tools/mkzdict.cpp)

set(QORM_GEN_DIR ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${QORM_GEN_DIR})

function(qorm_zdict output)
  set(inputs ${ARGN})
  add_custom_command(
    OUTPUT ${QORM_GEN_DIR}/${output}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:qorm_mkzdict> ${QORM_GEN_DIR}/${output} ${inputs}
    DEPENDS qorm_mkzdict ${inputs}
    COMMENT "Generating string dictionary ${output}"
    VERBATIM)
endfunction()

qorm_zdict(ZDictEmpty.inc)
qorm_zdict(ZDictENU.inc ${CMAKE_SOURCE_DIR}/foundation/strings/ENU.strings)
qorm_zdict(ZDictDEU.inc ${CMAKE_SOURCE_DIR}/tests/langlib/DEU.strings)

target_sources(qorm_objs PRIVATE ${QORM_GEN_DIR}/ZDictEmpty.inc ${QORM_GEN_DIR}/ZDictENU.inc)
target_include_directories(qorm_objs PRIVATE ${QORM_GEN_DIR})

# The test language library "Qorm.DEU", beside the plug-in and beside the test
# programs (the directories in which the plug-in looks for it).
add_library(qorm_lang_deu SHARED ${CMAKE_SOURCE_DIR}/tests/langlib/QormLang.cpp ${QORM_GEN_DIR}/ZDictDEU.inc)
target_include_directories(qorm_lang_deu PRIVATE ${CMAKE_SOURCE_DIR}/platform ${CMAKE_SOURCE_DIR} ${QORM_GEN_DIR})
target_compile_options(qorm_lang_deu PRIVATE -fvisibility=hidden)
target_link_options(qorm_lang_deu PRIVATE -Wl,-Bsymbolic)
set_target_properties(qorm_lang_deu PROPERTIES
  PREFIX "" OUTPUT_NAME "Qorm" SUFFIX ".DEU"
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/plugin)
set(qorm_lang_copies ${CMAKE_BINARY_DIR})
if(CMAKE_RUNTIME_OUTPUT_DIRECTORY)
  list(APPEND qorm_lang_copies ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
endif()
foreach(dir ${qorm_lang_copies})
  add_custom_command(TARGET qorm_lang_deu POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:qorm_lang_deu> ${dir}/Qorm.DEU
    VERBATIM)
endforeach()
add_dependencies(qorm qorm_lang_deu)
add_dependencies(qorm_static qorm_lang_deu)
