# Shared build settings for our own targets. Third-party code keeps its own flags.

add_library(tw_options INTERFACE)
target_compile_options(tw_options INTERFACE -Wall -Wextra -Wnon-virtual-dtor -Wformat -Wformat-security
                                           $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>)
if(TW_WERROR)
    target_compile_options(tw_options INTERFACE -Werror)
endif()
# clang links with lld where it is installed: the many test and fuzz programs
# link in a fraction of the GNU linker's time.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    find_program(TW_LLD ld.lld)
    if(TW_LLD)
        target_link_options(tw_options INTERFACE -fuse-ld=lld)
    endif()
endif()
# The product code, as against the tests' own code (TW_TEST_CODE, see
# tw_test_code).
set(product_code "$<NOT:$<BOOL:$<TARGET_PROPERTY:TW_TEST_CODE>>>")
# A member that overrides says so: one that happens to share a toolkit
# virtual's name would otherwise take the toolkit's calls.
target_compile_options(tw_options INTERFACE "$<$<AND:$<CXX_COMPILER_ID:Clang>,${product_code}>:-Wsuggest-override>")
if(TW_SANITIZE)
    # The product code gets both sanitizers; the tests' own code only
    # AddressSanitizer, which it compiles much faster with. Everything links
    # both runtimes.
    target_compile_options(tw_options INTERFACE -fsanitize=address -fno-omit-frame-pointer
                           "$<${product_code}:-fsanitize=undefined;-fno-sanitize-recover=undefined>")
    target_link_options(tw_options INTERFACE -fsanitize=address,undefined)
endif()
if(TW_SANITIZE_THREAD)
    target_compile_options(tw_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(tw_options INTERFACE -fsanitize=thread)
endif()
if(TW_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "TW_FUZZ needs clang: configure with CC=clang CXX=clang++")
    endif()
    # The product code gets the fuzzer's coverage feedback (edges and
    # comparisons: the set of -fsanitize=fuzzer-no-link but for indirect
    # calls, at a third of its compile time) and both sanitizers; only the
    # fuzz targets link the fuzzer's main. Beside TW_SANITIZE the tests share
    # the tree: the sanitizer runtime answers the coverage hooks in them.
    target_compile_options(tw_options INTERFACE -fsanitize=address -fno-omit-frame-pointer
                           "$<${product_code}:-fsanitize-coverage=inline-8bit-counters,pc-table,trace-cmp;-fsanitize-coverage-ignorelist=${PROJECT_SOURCE_DIR}/cmake/coverage-ignore.txt;-fsanitize=undefined;-fno-sanitize-recover=undefined>")
    target_link_options(tw_options INTERFACE -fsanitize=address,undefined)
endif()
# The tests' own code at -O1 in optimised builds: a third less compile time
# than -O2, and it is the product code whose speed counts.
set(test_code "$<BOOL:$<TARGET_PROPERTY:TW_TEST_CODE>>")
target_compile_options(tw_options INTERFACE "$<$<AND:$<CONFIG:RelWithDebInfo,Release>,${test_code}>:-O1>")
target_compile_definitions(tw_options INTERFACE TW_VERSION_TEXT="${PROJECT_VERSION}"
                                                TW_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
                                                TW_VERSION_MINOR=${PROJECT_VERSION_MINOR}
                                                TW_VERSION_PATCH=${PROJECT_VERSION_PATCH})

# tw_glob_sources(<out> <folders under the current source folder...>)
# The .cpp files of the folders themselves (not of their sub-folders).
function(tw_glob_sources out)
    set(sources)
    foreach(dir IN LISTS ARGN)
        file(GLOB dir_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
        list(APPEND sources ${dir_sources})
    endforeach()
    set(${out} ${sources} PARENT_SCOPE)
endfunction()

# tw_add_library(<name> DIRS <folders under src/...> [DEPS <targets>])
# Sources are the .cpp files of the listed folders; a folder's "ui" sub-folder is
# never included here, since window code lives in libraries of its own.
function(tw_add_library name)
    cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
    tw_glob_sources(sources ${ARG_DIRS})
    add_library(${name} STATIC ${sources})
    tw_unity(${name})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC tw_options ${ARG_DEPS})
    tw_register_layer(${name} DIRS ${ARG_DIRS} DEPS ${ARG_DEPS})
endfunction()

# The layer check learns each library's folders and links from here.
function(tw_register_layer name)
    cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
    string(REPLACE ";" "," dirs "${ARG_DIRS}")
    string(REPLACE ";" "," deps "${ARG_DEPS}")
    set_property(GLOBAL APPEND PROPERTY TW_LAYERS "${name}=${dirs}=${deps}")
    set_property(GLOBAL APPEND PROPERTY TW_LAYER_TARGETS ${name})
    foreach(dir IN LISTS ARG_DIRS)
        set_property(GLOBAL APPEND PROPERTY TW_LAYER_FOLDERS ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
    endforeach()
endfunction()

# tw_add_layer_check([TOP <libraries>])
# Call once after every library is defined. TOP names the program's top
# libraries, whose headers no other library includes. Before any library builds,
# scripts/check-layers refuses an include, in a library's folders, of a header
# from a folder the library does not link (a back arrow or a missing link).
# Interface libraries named in DEPS count as what they link.
function(tw_add_layer_check)
    cmake_parse_arguments(ARG "" "" "TOP" ${ARGN})
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    get_property(layers GLOBAL PROPERTY TW_LAYERS)
    get_property(targets GLOBAL PROPERTY TW_LAYER_TARGETS)
    get_property(folders GLOBAL PROPERTY TW_LAYER_FOLDERS)
    set(args)
    foreach(layer IN LISTS layers)
        list(APPEND args --layer "${layer}")
    endforeach()
    foreach(top IN LISTS ARG_TOP)
        list(APPEND args --top ${top})
    endforeach()
    foreach(layer IN LISTS layers)
        string(REPLACE "=" ";" parts "${layer}")
        list(GET parts 2 deps)
        string(REPLACE "," ";" deps "${deps}")
        foreach(dep IN LISTS deps)
            if(TARGET ${dep})
                get_target_property(type ${dep} TYPE)
                get_target_property(imported ${dep} IMPORTED)
                get_target_property(links ${dep} INTERFACE_LINK_LIBRARIES)
                if(type STREQUAL "INTERFACE_LIBRARY" AND NOT imported AND links)
                    string(REPLACE ";" "," links "${links}")
                    list(APPEND args --layer "${dep}==${links}")
                endif()
            endif()
        endforeach()
    endforeach()
    set(watched)
    foreach(folder IN LISTS folders)
        file(GLOB files CONFIGURE_DEPENDS ${folder}/*.h ${folder}/*.cpp ${folder}/*.inc)
        list(APPEND watched ${files})
    endforeach()
    set(stamp ${CMAKE_BINARY_DIR}/layer-check.stamp)
    add_custom_command(OUTPUT ${stamp}
                       COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/check-layers
                               --src ${PROJECT_SOURCE_DIR}/src ${args}
                       COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
                       DEPENDS ${PROJECT_SOURCE_DIR}/scripts/check-layers ${watched}
                       COMMENT "Checking the includes against the library layers"
                       VERBATIM)
    add_custom_target(tw_layer_check ALL DEPENDS ${stamp})
    foreach(target IN LISTS targets)
        add_dependencies(${target} tw_layer_check)
    endforeach()
    # Each library whole, linked with only the libraries below it: a symbol it
    # needs from a higher library fails this link. The fuzz build leaves it out
    # (its coverage hooks want the fuzzer's runtime).
    if(NOT TW_FUZZ)
        set(main ${CMAKE_BINARY_DIR}/link-check-main.cpp)
        file(CONFIGURE OUTPUT ${main} CONTENT "int main() { return 0; }\n")
        foreach(target IN LISTS targets)
            add_executable(${target}_link_check ${main})
            target_link_libraries(${target}_link_check PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${target}>")
        endforeach()
    endif()
endfunction()

# wxWidgets, for window code only. Its headers are system headers here, so
# their warnings are not ours.
# html: the print preview renders the record page.
find_package(wxWidgets 3.2 REQUIRED COMPONENTS html core base)
add_library(tw_wx INTERFACE)
target_include_directories(tw_wx SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(tw_wx INTERFACE ${wxWidgets_DEFINITIONS})
target_compile_options(tw_wx INTERFACE ${wxWidgets_CXX_FLAGS})
target_link_libraries(tw_wx INTERFACE ${wxWidgets_LIBRARIES})

# The wx headers are compiled once, into one precompiled header that every
# window library and window test reuses (they share tw_options and tw_wx, so
# their flags match). Headers that only one library needs are not listed.
add_library(tw_wx_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/WxPch.cpp)
target_link_libraries(tw_wx_pch PUBLIC tw_options tw_wx)
target_precompile_headers(tw_wx_pch PUBLIC ${PROJECT_SOURCE_DIR}/cmake/WxPch.h)

# tw_add_ui_library(<name> DIRS <ui folders under src/...> [DEPS <targets>])
# Window code: the .cpp files of a folder's "ui" sub-folder, with wxWidgets and
# the shared precompiled header. DEPS names the folder's wx-free library.
function(tw_add_ui_library name)
    cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
    tw_glob_sources(sources ${ARG_DIRS})
    add_library(${name} STATIC ${sources})
    tw_unity(${name})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC tw_options tw_wx ${ARG_DEPS})
    target_precompile_headers(${name} REUSE_FROM tw_wx_pch)
    tw_register_layer(${name} DIRS ${ARG_DIRS} DEPS ${ARG_DEPS})
endfunction()

# tw_unity(<target>)
# The target's files compile a batch at a time as one translation unit (a
# unity build): the headers and the inline code they share are compiled once a
# batch instead of once a file, which is most of what a file costs to build.
# So names local to a file (anonymous namespaces, static functions,
# using-directives, macros) must not clash within a target; configure with
# -DTW_UNITY_BATCH_SIZE=0 -DTW_TEST_UNITY_BATCH_SIZE=0 to see every clash at
# once.
# GCC takes a class whose base or member lives in an anonymous namespace for
# a class in a header unless it is in the main file; a file of a batch never
# is, so that warning cannot tell here.
function(tw_unity target)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TW_UNITY_BATCH_SIZE})
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

# tw_test_code(<target>)
# A target of the tests' own code: a unity build, and only AddressSanitizer
# in the sanitizer build.
function(tw_test_code target)
    tw_unity(${target})
    set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE ${TW_TEST_UNITY_BATCH_SIZE})
    set_target_properties(${target} PROPERTIES TW_TEST_CODE ON)
    # OpenSSL's older interfaces serve as oracles; said once for every file of
    # a batch, before any of its headers.
    target_compile_definitions(${target} PRIVATE OPENSSL_SUPPRESS_DEPRECATED)
endfunction()

# tw_add_test(<name> DIRS <folders under tests/...> DEPS <targets>)
# tw_register_tests(<program> [test properties...])
# Each test of the program becomes a ctest test of its own; with
# TW_TEST_SHARDS=N the program instead runs as N ctest tests, each one of
# GoogleTest's shards in one process, which saves a process start per test (a
# sanitizer build's start costs about as much as most tests). Each shard then
# writes its tests' times to test-reports/ (scripts/slowest-tests).
function(tw_register_tests name)
    set(environment "TW_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}/data")
    if(TW_TEST_SHARDS GREATER 0)
        math(EXPR last "${TW_TEST_SHARDS} - 1")
        foreach(index RANGE ${last})
            set(test ${name}.shard${index})
            add_test(NAME ${test} COMMAND ${name} --gtest_brief=1
                     --gtest_output=json:${PROJECT_BINARY_DIR}/test-reports/${name}.${index}.json)
            set_tests_properties(${test} PROPERTIES ENVIRONMENT
                "${environment};GTEST_TOTAL_SHARDS=${TW_TEST_SHARDS};GTEST_SHARD_INDEX=${index}" ${ARGN})
        endforeach()
    else()
        gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "${environment}" ${ARGN})
    endif()
endfunction()
# With TW_TEST_NAME_WORDS (a regular expression) a test program holds only
# the files whose text matches it and the files without tests (the helpers):
# a tree that runs only the tests whose names hold those words (scripts/test's
# ThreadSanitizer tree, which checks it lists every such test) builds no
# other test.
function(tw_keep_named_tests out)
    set(kept)
    foreach(source IN LISTS ARGN)
        file(READ ${source} text)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
        if(text MATCHES "${TW_TEST_NAME_WORDS}" OR NOT text MATCHES "(^|\n)(TEST|TEST_F|TEST_P|TYPED_TEST)\\(")
            list(APPEND kept ${source})
        endif()
    endforeach()
    set(${out} ${kept} PARENT_SCOPE)
endfunction()
function(tw_add_test name)
    cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
    tw_glob_sources(sources ${ARG_DIRS})
    if(TW_TEST_NAME_WORDS)
        tw_keep_named_tests(sources ${sources})
    endif()
    add_executable(${name} ${sources})
    tw_test_code(${name})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} tw_testsupport GTest::gtest GTest::gmock)
    target_precompile_headers(${name} REUSE_FROM tw_test_pch)
    tw_register_tests(${name})
endfunction()

# tw_add_gui_test(<name> DIRS <folders under tests/...> DEPS <targets>)
# A window test: wx is initialised by its own main (tests/support/ui). Window
# tests steal each other's focus, so each takes a display of its own: one of
# the pool scripts/test gives ctest (resource "display"), or a private Xvfb
# when ctest runs without that pool.
function(tw_add_gui_test name)
    cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
    tw_glob_sources(sources ${ARG_DIRS})
    add_executable(${name} ${sources})
    tw_test_code(${name})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} tw_testsupport_ui tw_testsupport GTest::gtest GTest::gmock)
    target_precompile_headers(${name} REUSE_FROM tw_test_ui_pch)
    tw_register_tests(${name} RESOURCE_GROUPS display:1)
endfunction()

# tw_add_bench(<name> DIRS <folders under bench/...> DEPS <targets>)
function(tw_add_bench name)
    cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
    if(NOT TARGET tw_bench_support)
        # The main and the private home of every benchmark, compiled once:
        # objects, so the home's static constructor is always linked.
        add_library(tw_bench_support OBJECT ${PROJECT_SOURCE_DIR}/bench/BenchMain.cpp
                    ${PROJECT_SOURCE_DIR}/tests/support/TestHome.cpp)
        target_include_directories(tw_bench_support PUBLIC ${PROJECT_SOURCE_DIR}/bench ${PROJECT_SOURCE_DIR}/tests)
        target_link_libraries(tw_bench_support PUBLIC tw_core benchmark::benchmark)
    endif()
    tw_glob_sources(sources ${ARG_DIRS})
    add_executable(${name} ${sources})
    tw_unity(${name})
    target_link_libraries(${name} PRIVATE tw_bench_support ${ARG_DEPS} benchmark::benchmark)
endfunction()

# tw_add_fuzz_target(<name> SOURCES <files> DEPS <targets>)
# A libFuzzer executable named <name>; only built when TW_FUZZ is on.
function(tw_add_fuzz_target name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    if(NOT TARGET tw_fuzz_support)
        # The private home and the master password of every target, compiled
        # once: objects, so the home's static constructor is always linked.
        add_library(tw_fuzz_support OBJECT ${PROJECT_SOURCE_DIR}/fuzz/support/FuzzHome.cpp
                    ${PROJECT_SOURCE_DIR}/tests/support/TestHome.cpp ${PROJECT_SOURCE_DIR}/tests/support/MasterPassword.cpp)
        target_include_directories(tw_fuzz_support PUBLIC ${PROJECT_SOURCE_DIR}/tests)
        target_link_libraries(tw_fuzz_support PUBLIC tw_core tw_options)
        tw_test_code(tw_fuzz_support)
    endif()
    add_executable(fuzz_${name} ${ARG_SOURCES})
    # The harness is the tests' own code: the fuzzer's coverage and the
    # undefined-behaviour checks are the product libraries' it calls.
    tw_test_code(fuzz_${name})
    set_target_properties(fuzz_${name} PROPERTIES OUTPUT_NAME ${name})
    target_link_libraries(fuzz_${name} PRIVATE tw_fuzz_support ${ARG_DEPS} tw_options)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
endfunction()

# tw_embed_resources(<target> FUNCTION <name> ENTRIES <id|type|path>...)
# Compiles the files into <target> as a resource table returned by
# `std::span<const ResourceEntry> <name>()`; rebuilt when a file changes.
function(tw_embed_resources target)
    cmake_parse_arguments(ARG "" "FUNCTION" "ENTRIES" ${ARGN})
    set(output ${CMAKE_CURRENT_BINARY_DIR}/${ARG_FUNCTION}.cpp)
    set(depends)
    foreach(entry IN LISTS ARG_ENTRIES)
        string(REPLACE "|" ";" parts "${entry}")
        list(GET parts 2 path)
        list(APPEND depends ${path})
    endforeach()
    # The list goes through a file: a command line would split it.
    set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${ARG_FUNCTION}.entries)
    string(REPLACE ";" "\n" lines "${ARG_ENTRIES}")
    file(CONFIGURE OUTPUT ${list_file} CONTENT "${lines}\n" @ONLY)
    add_custom_command(OUTPUT ${output}
                       COMMAND ${CMAKE_COMMAND} -DOUTPUT=${output} -DFUNCTION=${ARG_FUNCTION} -DENTRIES_FILE=${list_file}
                               -P ${PROJECT_SOURCE_DIR}/cmake/TwEmbedResources.cmake
                       DEPENDS ${depends} ${list_file} ${PROJECT_SOURCE_DIR}/cmake/TwEmbedResources.cmake
                       COMMENT "Embedding resources for ${target}" VERBATIM)
    target_sources(${target} PRIVATE ${output})
endfunction()
