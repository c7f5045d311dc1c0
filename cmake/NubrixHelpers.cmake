# nubrix_library(<target> [DEPS <lib>...] [PUBLIC_LIBS <lib>...])
# One static library per folder: every .cpp below the current source folder, except
# main.cpp, which belongs to the program, and subfolders that are libraries of their own.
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
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} ${ARG_PUBLIC_LIBS} Threads::Threads)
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
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                         PROPERTIES LABELS ${_label}
                         ENVIRONMENT "NUBRIX_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()
