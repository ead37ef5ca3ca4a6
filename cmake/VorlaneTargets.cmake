# One static library per source folder; its sources are every .cpp in the folder
# (and in the listed subfolders), so adding a unit needs no edit here.
function(vorlane_library name)
    cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
    set(dirs ${CMAKE_CURRENT_SOURCE_DIR})
    foreach(d IN LISTS ARG_DIRS)
        list(APPEND dirs ${CMAKE_CURRENT_SOURCE_DIR}/${d})
    endforeach()
    set(srcs "")
    foreach(d IN LISTS dirs)
        file(GLOB found CONFIGURE_DEPENDS ${d}/*.cpp)
        list(APPEND srcs ${found})
    endforeach()
    if(NOT srcs)
        # A folder without units yet still gives its dependents the include path.
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
        if(ARG_DEPS)
            target_link_libraries(${name} INTERFACE ${ARG_DEPS})
        endif()
        return()
    endif()
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_compile_options(${name} PRIVATE ${VORLANE_WARNINGS})
    if(ARG_DEPS)
        target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    endif()
endfunction()

# One GoogleTest executable per test folder, every .cpp in it (TIMEOUT and LONGER: the time-outs
# of its tests, see vorlane_discover_tests).
function(vorlane_test_folder name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "DEPS;LABELS;LONGER" ${ARGN})
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    if(NOT srcs)
        return()
    endif()
    add_executable(${name} ${srcs})
    target_compile_options(${name} PRIVATE ${VORLANE_WARNINGS})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} testsupport GTest::gtest GTest::gtest_main)
    vorlane_discover_tests(${name} TIMEOUT ${ARG_TIMEOUT} LONGER ${ARG_LONGER})
    if(ARG_LABELS)
        # Discovered tests take the labels of their executable's folder, and so does the
        # "<name>_NOT_BUILT" entry that stands for them while the executable is not built.
        set_property(DIRECTORY APPEND PROPERTY LABELS ${ARG_LABELS})
    endif()
    # The ThreadSanitizer build (scripts/test) builds only the executables labelled
    # "concurrency", through this one target.
    if("concurrency" IN_LIST ARG_LABELS)
        if(NOT TARGET concurrency_tests)
            add_custom_target(concurrency_tests)
        endif()
        add_dependencies(concurrency_tests ${name})
    endif()
endfunction()

# The tests of a GoogleTest executable, one ctest test each, with the test environment
# (offscreen windows, the trace channel quiet) and a time-out: TIMEOUT seconds, or the seconds
# after a pattern in LONGER ("<regex> <seconds>" pairs, first match) for the tests that take
# long. The tests listed in tests/test_costs.txt get their time there as COST, so that ctest
# starts the longest first (a parameterised test is listed there without the "  # GetParam() = ..."
# that ctest's name carries). The executable's tests are listed when ctest starts, while the side
# builds of scripts/test compile: on a small machine a sanitized executable can take longer than
# the default 5 s to list. gtest_discover_tests passes its PROPERTIES on as a list, which splits
# the two environment entries and loses TIMEOUT, so they are set by a ctest include file of our
# own that runs after the discovery's.
function(vorlane_discover_tests name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "LONGER" ${ARGN})
    vorlane_batch_test_units(${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
    set(limits "")
    list(LENGTH ARG_LONGER n)
    math(EXPR odd "${n} % 2")
    if(odd)
        message(FATAL_ERROR "vorlane_discover_tests(${name}): LONGER takes pairs of a pattern and seconds")
    endif()
    set(keyword "if")
    while(ARG_LONGER)
        list(POP_FRONT ARG_LONGER pattern seconds)
        string(APPEND limits "    ${keyword}(\"\${vorlane_test}\" MATCHES [==[${pattern}]==])\n        set(vorlane_limit ${seconds})\n")
        set(keyword "elseif")
    endwhile()
    if(limits)
        string(APPEND limits "    endif()\n")
    endif()
    set(file "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
    file(WRITE "${file}"
         "# The environment and time-outs of the tests of ${name} (written by vorlane_discover_tests).\n"
         "if(DEFINED ${name}_TESTS)\n"
         "    set(vorlane_tests \"\${${name}_TESTS}\")\n"
         "else()\n"
         "    set(vorlane_tests ${name}_NOT_BUILT)\n"
         "endif()\n"
         "file(STRINGS \"${PROJECT_SOURCE_DIR}/tests/test_costs.txt\" vorlane_costs REGEX \"^[0-9]+ \")\n"
         "foreach(vorlane_cost IN LISTS vorlane_costs)\n"
         "    string(REGEX MATCH \"^([0-9]+) (.*)$\" vorlane_cost \"\${vorlane_cost}\")\n"
         "    set(\"vorlane_cost_\${CMAKE_MATCH_2}\" \${CMAKE_MATCH_1})\n"
         "endforeach()\n"
         "foreach(vorlane_test IN LISTS vorlane_tests)\n"
         "    set(vorlane_limit ${ARG_TIMEOUT})\n"
         "${limits}"
         "    set(vorlane_cost 0)\n"
         "    string(REGEX REPLACE \"  # GetParam.*$\" \"\" vorlane_key \"\${vorlane_test}\")\n"
         "    if(DEFINED \"vorlane_cost_\${vorlane_key}\")\n"
         "        set(vorlane_cost \${vorlane_cost_\${vorlane_key}})\n"
         "    endif()\n"
         "    set_tests_properties(\"\${vorlane_test}\" PROPERTIES\n"
         "        ENVIRONMENT \"QT_QPA_PLATFORM=offscreen;VORLANE_QUIET_TRACE=1\" TIMEOUT \${vorlane_limit}\n"
         "        COST \${vorlane_cost})\n"
         "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
endfunction()

# A target's units are compiled in batches (VORLANE_TEST_BATCH units of a test executable,
# VORLANE_SRC_BATCH units of a library to one compiler run): every unit of a folder parses the
# same GoogleTest, Qt and standard headers and emits the same inline code again, which is most
# of the sanitizer trees' build. The units keep their own file names in diagnostics and in the
# tests' records. A unit with a file-local name that another unit of its target also defines
# (a clash, or an overload that a call could take for its own) is listed in VORLANE_TEST_SINGLE
# or VORLANE_SRC_SINGLE (file names) and compiled on its own. A batch size of 0 or 1 compiles
# every unit on its own. clang-tidy still checks each unit on its own (scripts/tidy).
set(VORLANE_TEST_BATCH 8 CACHE STRING "Test units compiled in one batch (0 or 1: each on its own)")
set(VORLANE_SRC_BATCH 8 CACHE STRING "Library units compiled in one batch (0 or 1: each on its own)")
set(VORLANE_TEST_SINGLE
    test_flash_module_check.cpp test_gdp_image_cache.cpp test_recovery_form.cpp test_remap_differential.cpp
    test_remap_passes.cpp test_remap_process.cpp test_remap_round_trip.cpp test_result_files.cpp
    test_result_files_kill.cpp test_result_retrieval.cpp test_save_all_reports.cpp
    test_save_all_sort_result.cpp test_utility_vector_info.cpp)
# All but one unit of each group of a library that share a file-local name.
set(VORLANE_SRC_SINGLE
    access_flash_form.cpp code_pages.cpp controller_ops.cpp controller_tests.cpp dump_report.cpp
    file_helpers.cpp firmware_classify.cpp flash_auto_detect.cpp flash_module_check.cpp
    get_tables.cpp identify_ops.cpp loader_block_search.cpp loader_block_select.cpp
    loader_download.cpp loader_page_writer.cpp main_form_counter_marks.cpp
    main_form_device_change.cpp main_form_pages.cpp main_form_startup.cpp mptool_ini_write.cpp
    nand_sweep_test.cpp para_ini.cpp param_image.cpp paths.cpp port_panel_widget.cpp
    port_removals.cpp port_socket.cpp result_files_records.cpp run_result_files.cpp
    sim_fixture_board.cpp sim_fixture_volumes.cpp sim_opcodes.cpp sim_preformat.cpp
    sim_program_time.cpp sim_result_run.cpp sort_result_worker.cpp std_cmd.cpp sysfw_steps.cpp
    table_lookup.cpp utility_vector_info.cpp vendor_cmd.cpp)
function(vorlane_batch_units name batch single)
    if(batch LESS_EQUAL 1)
        return()
    endif()
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
    # A unit's types in an anonymous namespace are reported as if from a header once the unit
    # is included in its batch.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
    endif()
    get_target_property(srcs ${name} SOURCES)
    foreach(src IN LISTS srcs)
        get_filename_component(file "${src}" NAME)
        if(file IN_LIST single)
            set_source_files_properties("${src}" TARGET_DIRECTORY ${name} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
    endforeach()
endfunction()
function(vorlane_batch_test_units name)
    vorlane_batch_units(${name} "${VORLANE_TEST_BATCH}" "${VORLANE_TEST_SINGLE}")
endfunction()
