# tavrin_folder(<target> [DEPS <targets>...])
#
# Makes the library of one source folder from its *.cpp files (tests and main.cpp
# excepted), and its test binaries: *Test.cpp files form <target>_tests (label
# "unit"), *IntegrationTest.cpp files form <target>_integration_tests (label
# "integration"). A *ShutdownTest.cpp file is a unit test binary of its own, since its tests end
# the process's worker threads, which no other test may share. Tests link the library they test, GoogleTest and the project's test main
# (which ends the kit's worker threads after the tests). INTEGRATION_PROPERTIES are
# test properties for the integration tests (for instance a RESOURCE_LOCK on a shared network).
function(tavrin_folder target)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS;INTEGRATION_PROPERTIES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  file(GLOB unit_tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp")
  file(GLOB integration_tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*IntegrationTest.cpp")
  file(GLOB shutdown_tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*ShutdownTest.cpp")
  file(GLOB test_support CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*TestSupport.cpp")
  list(REMOVE_ITEM sources ${unit_tests} ${test_support} "${CMAKE_CURRENT_SOURCE_DIR}/main.cpp")
  if(integration_tests)
    list(REMOVE_ITEM unit_tests ${integration_tests})
  endif()
  if(shutdown_tests)
    list(REMOVE_ITEM unit_tests ${shutdown_tests})
  endif()

  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC "${CMAKE_SOURCE_DIR}/src")
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    target_compile_definitions(${target} PRIVATE
      TAVRIN_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      TAVRIN_BUNDLE_DIR="${TAVRIN_BUNDLE_DIR}")
  else()
    # a folder whose first source has not landed yet
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${CMAKE_SOURCE_DIR}/src")
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()

  set(kinds unit integration)
  foreach(file IN LISTS shutdown_tests)
    get_filename_component(name "${file}" NAME_WE)
    list(APPEND kinds "${name}")
  endforeach()
  foreach(kind IN LISTS kinds)
    if(kind STREQUAL "unit")
      set(files ${unit_tests})
      set(exe ${target}_tests)
    elseif(kind STREQUAL "integration")
      set(files ${integration_tests})
      set(exe ${target}_integration_tests)
    else()
      set(files "${CMAKE_CURRENT_SOURCE_DIR}/${kind}.cpp")
      set(exe ${target}_${kind})
    endif()
    if(NOT files)
      continue()
    endif()
    add_executable(${exe} ${files} ${test_support})
    target_link_libraries(${exe} PRIVATE ${target} ${ARG_TEST_DEPS} tavrin_test_main GTest::gtest GTest::gmock)
    target_compile_definitions(${exe} PRIVATE
      TAVRIN_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      TAVRIN_BUNDLE_DIR="${TAVRIN_BUNDLE_DIR}"
      TAVRIN_BINARY_DIR="${CMAKE_BINARY_DIR}"
      TAVRIN_TOR_BINARY="${TAVRIN_TOR_BINARY}")
    add_dependencies(${exe} bundle)
    set(extra_properties)
    if(kind STREQUAL "integration")
      set(extra_properties ${ARG_INTEGRATION_PROPERTIES})
    endif()
    set(label ${kind})
    if(NOT kind STREQUAL "integration")
      set(label unit)
    endif()
    gtest_discover_tests(${exe}
      PROPERTIES LABELS ${label} ${extra_properties}
      DISCOVERY_TIMEOUT 60)
  endforeach()
endfunction()
