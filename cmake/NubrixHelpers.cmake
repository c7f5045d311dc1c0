# nubrix_library(<target> [DEPS <lib>...] [PUBLIC_LIBS <lib>...])
# One static library per folder: every .cpp below the current source folder, except
# main.cpp, which belongs to the program, and subfolders that are libraries of their own.
# Its users see its headers and those of DEPS, nothing else of ours.
function(nubrix_library target)
    cmake_parse_arguments(ARG "" "" "DEPS;PUBLIC_LIBS" ${ARGN})
    file(GLOB_RECURSE _sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    list(FILTER _sources EXCLUDE REGEX "/main\\.cpp$")
    file(GLOB_RECURSE _sublists "${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt")
    foreach(_sublist ${_sublists})
        get_filename_component(_subdir ${_sublist} DIRECTORY)
        list(FILTER _sources EXCLUDE REGEX "^${_subdir}/")
    endforeach()
    add_library(${target} STATIC ${_sources})
    file(RELATIVE_PATH _folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    nubrix_include_scope(${target} ${_folder} DEPS ${ARG_DEPS})
    target_link_libraries(${target} PUBLIC ${target}_headers ${ARG_DEPS} ${ARG_PUBLIC_LIBS}
                          Threads::Threads)
endfunction()

# nubrix_test_suite(<name> LIBS <lib>... [TSAN])
# One GoogleTest program per tests/<folder>: every .cpp in it, plus the shared
# fixtures of tests/support. TSAN suites also run in the ThreadSanitizer build, which
# builds no other suite.
function(nubrix_test_suite name)
    cmake_parse_arguments(ARG "TSAN" "" "LIBS" ${ARGN})
    if(CMAKE_BUILD_TYPE STREQUAL "Tsan" AND NOT ARG_TSAN)
        return()
    endif()
    file(GLOB _sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    add_executable(${name} ${_sources})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} nubrix_test_support GTest::gtest GTest::gmock
                          GTest::gtest_main)
    # One label only: gtest_discover_tests passes properties on as a flat list.
    set(_label ${name})
    if(ARG_TSAN)
        set(_label tsan)
    endif()
    # Parameter values stay out of the names: a name stays the same from build to build.
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                         PROPERTIES LABELS ${_label}
                         ENVIRONMENT "NUBRIX_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()

# Include scopes. A target sees a header only if the header's folder is staged in a scope
# the target uses: its own, those of the libraries it links, or (for test code) the test
# tree. A scope is a folder of the build tree that holds links to the headers by their
# path from the source root, so "audio/codec/codec.h" is written the same everywhere and
# found only where the layers allow it.
set(NUBRIX_SCOPE_ROOT ${CMAKE_BINARY_DIR}/include_scopes)

# nubrix_include_scope(<target> <folder> [DEPS <target>...])
# The headers of <folder> (from the source root), except those of subfolders that build
# targets of their own, as the INTERFACE library <target>_headers, which also carries the
# headers of DEPS. Code that compiles against a library's headers without linking it
# (a loadable driver, a fuzz target) links <target>_headers. Each scope is a line of the
# table that the layer test checks every include against.
function(nubrix_include_scope target folder)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    set(_source ${CMAKE_SOURCE_DIR}/${folder})
    set(_stage ${NUBRIX_SCOPE_ROOT}/${target})
    file(REMOVE_RECURSE ${_stage})
    file(GLOB_RECURSE _headers CONFIGURE_DEPENDS RELATIVE ${_source} "${_source}/*.h")
    file(GLOB_RECURSE _sublists RELATIVE ${_source} "${_source}/*/CMakeLists.txt")
    foreach(_sublist ${_sublists})
        get_filename_component(_subdir ${_sublist} DIRECTORY)
        list(FILTER _headers EXCLUDE REGEX "^${_subdir}/")
    endforeach()
    foreach(_header ${_headers})
        get_filename_component(_dir ${_stage}/${folder}/${_header} DIRECTORY)
        file(MAKE_DIRECTORY ${_dir})
        file(CREATE_LINK ${_source}/${_header} ${_stage}/${folder}/${_header} SYMBOLIC)
    endforeach()
    add_library(${target}_headers INTERFACE)
    target_include_directories(${target}_headers INTERFACE ${_stage})
    list(TRANSFORM ARG_DEPS APPEND _headers OUTPUT_VARIABLE _dep_headers)
    target_link_libraries(${target}_headers INTERFACE ${_dep_headers})
    string(JOIN " " _line ${target} ${folder} ${ARG_DEPS})
    set_property(GLOBAL APPEND PROPERTY NUBRIX_SCOPE_TABLE "${_line}")
endfunction()

# nubrix_write_scope_table(<file>)
# One line per scope: target, folder, the targets whose headers it sees directly.
function(nubrix_write_scope_table file)
    get_property(_lines GLOBAL PROPERTY NUBRIX_SCOPE_TABLE)
    list(JOIN _lines "\n" _table)
    file(CONFIGURE OUTPUT ${file} CONTENT "${_table}\n" @ONLY)
endfunction()

# nubrix_test_code_scope()
# Test code (tests/, bench/, fuzz/) sees the whole test tree, and the program's headers
# only through the libraries it links. For every target of the calling folder.
function(nubrix_test_code_scope)
    set(_stage ${NUBRIX_SCOPE_ROOT}/test_code)
    foreach(_folder tests bench fuzz)
        if(NOT EXISTS ${_stage}/${_folder})
            file(MAKE_DIRECTORY ${_stage})
            file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${_folder} ${_stage}/${_folder} SYMBOLIC)
        endif()
    endforeach()
    include_directories(${_stage})
endfunction()
