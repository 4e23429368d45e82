# Shared build settings and helper functions for all modules.

set(RB_WARNINGS -Wall -Wextra)
set(RB_ROOT ${CMAKE_SOURCE_DIR})

if(RB_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

if(RB_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "RB_FUZZ needs clang (configure with CXX=clang++)")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
    add_custom_target(rb_fuzzers)
endif()

# rb_add_library(<name> [DEPS <targets...>] [PUBLIC_DEPS ...])
# A static library from every .cpp file in the calling folder and its
# subfolders. Headers are included as "folder/file.h" from the tree root.
function(rb_add_library name)
    cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
    if(NOT srcs)
        # A module whose sources have not landed yet still links.
        set(srcs ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
        file(WRITE ${srcs} "// no sources yet\n")
    endif()
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${RB_ROOT})
    target_compile_options(${name} PRIVATE ${RB_WARNINGS})
    if(ARG_DEPS)
        target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    endif()
    if(ARG_PRIVATE_DEPS)
        target_link_libraries(${name} PRIVATE ${ARG_PRIVATE_DEPS})
    endif()
endfunction()

# rb_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <label>] [TIMEOUT <s>])
# A GoogleTest executable registered with CTest. Its main (tests/support)
# sets up the headless environment and the sanitizer options itself.
# TIMEOUT replaces the default limit for tests that run for minutes.
function(rb_add_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT;WHOLE_BAKE" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE ${RB_ROOT})
    target_compile_options(${name} PRIVATE ${RB_WARNINGS})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} rb_test_main GTest::gtest GTest::gmock)
    target_compile_definitions(${name} PRIVATE RB_SOURCE_DIR="${RB_ROOT}"
                               RB_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
    set(props)
    if(ARG_LABELS)
        list(APPEND props LABELS "${ARG_LABELS}")
    endif()
    if(ARG_TIMEOUT)
        list(APPEND props TIMEOUT ${ARG_TIMEOUT})
    endif()
    if(ARG_WHOLE_BAKE)
        # The tests matching the WHOLE_BAKE filter run complete bakes: they
        # get the `wholebake` label and a long timeout, the others the rest.
        gtest_discover_tests(${name}
            WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
            DISCOVERY_TIMEOUT 60
            TEST_FILTER "-${ARG_WHOLE_BAKE}"
            PROPERTIES ${props})
        gtest_discover_tests(${name}
            WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
            DISCOVERY_TIMEOUT 60
            TEST_FILTER "${ARG_WHOLE_BAKE}"
            PROPERTIES LABELS wholebake TIMEOUT 4800)
    elseif(props)
        gtest_discover_tests(${name}
            WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
            DISCOVERY_TIMEOUT 60
            PROPERTIES ${props})
    else()
        gtest_discover_tests(${name}
            WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
            DISCOVERY_TIMEOUT 60)
    endif()
endfunction()

# rb_add_benchmark(<name> SOURCES <files...> LIBS <targets...>)
function(rb_add_benchmark name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE ${RB_ROOT})
    target_compile_options(${name} PRIVATE ${RB_WARNINGS})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
    target_compile_definitions(${name} PRIVATE RB_SOURCE_DIR="${RB_ROOT}")
endfunction()

# rb_add_fuzzer(<name> SOURCES <files...> LIBS <targets...>)
# A libFuzzer target, built only with RB_FUZZ. scripts/fuzz.sh runs every
# target in <build>/fuzz on its seed folder tests/fuzz/corpus/<name>.
function(rb_add_fuzzer name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    if(NOT RB_FUZZ)
        return()
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE ${RB_ROOT})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    add_dependencies(rb_fuzzers ${name})
endfunction()
