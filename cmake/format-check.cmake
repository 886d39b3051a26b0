# The repository's C and C++ sources against its .clang-format, changing nothing: fails, naming each
# file that clang-format would change. Run by the format-check target:
#   cmake -DCLANG_FORMAT=<program> -DSOURCE_DIR=<repository> -P cmake/format-check.cmake
cmake_minimum_required(VERSION 3.25)

# The tree is formatted with Debian 12's clang-format, 14; other versions lay out some code otherwise.
set(FORMAT_VERSION 14)
# Written by a generator and checked byte for byte against it (scripts/generate-idna-tables --check).
set(GENERATED shell/src/common/idna_tables.cpp)

if(NOT CLANG_FORMAT OR NOT EXISTS "${CLANG_FORMAT}")
  message(FATAL_ERROR "format-check: clang-format not found (Debian's clang-format; scripts/install-deps installs it)")
endif()
execute_process(COMMAND "${CLANG_FORMAT}" --version OUTPUT_VARIABLE version OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT version MATCHES "version ${FORMAT_VERSION}\\.")
  message(FATAL_ERROR "format-check: the tree is formatted with clang-format ${FORMAT_VERSION}; ${CLANG_FORMAT} is "
                      "\"${version}\", which may format it otherwise")
endif()

set(files)
foreach(dir bench cmake config fuzz resources shell src tests)
  file(GLOB_RECURSE found RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${dir}/*.cpp" "${SOURCE_DIR}/${dir}/*.hpp"
       "${SOURCE_DIR}/${dir}/*.h" "${SOURCE_DIR}/${dir}/*.c")
  list(APPEND files ${found})
endforeach()
list(REMOVE_ITEM files ${GENERATED})
list(SORT files)
list(LENGTH files count)

execute_process(COMMAND "${CLANG_FORMAT}" --dry-run --Werror --style=file ${files}
  WORKING_DIRECTORY "${SOURCE_DIR}" RESULT_VARIABLE failed ERROR_VARIABLE report)
if(NOT failed)
  message(STATUS "format-check: ${count} files agree with .clang-format")
  return()
endif()
# One line per difference ("file:line:col: error: code should be clang-formatted"): name each file once.
string(REGEX MATCHALL "[^\n]+:[0-9]+:[0-9]+: (error|warning): code should be clang-formatted" lines "${report}")
set(differ)
foreach(line IN LISTS lines)
  string(REGEX REPLACE ":[0-9]+:[0-9]+: .*" "" file "${line}")
  list(APPEND differ "${file}")
endforeach()
list(REMOVE_DUPLICATES differ)
if(NOT differ)
  message(FATAL_ERROR "format-check: clang-format failed:\n${report}")
endif()
list(JOIN differ "\n    " listed)
message(FATAL_ERROR "format-check: clang-format would change these files (clang-format -i FILE... formats them):\n"
                    "    ${listed}")
