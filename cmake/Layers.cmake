# The folders of src/ are layers, and each folder's library target may link only targets of lower
# layers, so that the dependency graph has no cycle:
#
#   1. kit (the platform stand-in), itself in four steps: foundation; data, device, security;
#      net, ui; web, media
#   2. store, tor, settings, then the sync client in three steps: the pairing arithmetic
#      (Weave/jpake) below the stores; the sync account, its crypto toolbox, its records and the
#      WeaveService it reports to (Weave/NetworkAndStorage) just above them; and the sync screens
#      (Weave) on top
#   3. downloads, media, files
#   4. browser
#   5. chrome
#   6. app
#
# A lower layer that must call up declares a small interface or provider that a higher layer
# implements and the app installs at launch. `tavrin_check_layers()` runs at configure time, after
# every folder was added, and stops the configuration with a list of the links that break the
# order, and of the includes of the folders' own sources that do. Test binaries and test sources
# are not checked: nothing links them, so they cannot close a cycle.
#
# The functions below that take a graph also run in script mode (cmake -P), where a made-up graph
# can be checked without any target.

# The layer of `folder` (a path below src/, such as "kit/net" or "browser") as a number in `out`;
# empty for a folder that has no place in the order.
function(tavrin_layer_of_folder folder out)
  set(table
    "kit/foundation=10"
    "kit/data=11" "kit/device=11" "kit/security=11"
    "kit/net=12" "kit/ui=12"
    "kit/web=13" "kit/media=13"
    "Weave/jpake=19"
    "store=20" "tor=20" "settings=20"
    "Weave/NetworkAndStorage=21" "Weave=22"
    "downloads=30" "media=30" "files=30"
    "browser=40"
    "chrome=50"
    "app=60")
  set(layer "")
  foreach(row IN LISTS table)
    string(REPLACE "=" ";" pair "${row}")
    list(GET pair 0 name)
    list(GET pair 1 number)
    if(folder STREQUAL name)
      set(layer ${number})
      break()
    endif()
  endforeach()
  set(${out} "${layer}" PARENT_SCOPE)
endfunction()

# Checks a dependency graph given as entries "<target>@<folder>=<dependency>,<dependency>...":
# `out` receives one message per link that breaks the order (empty when there is none). A
# dependency that names no target of the graph (a system library, an imported target) is no link
# between folders and is skipped.
function(tavrin_layer_violations out)
  set(entries ${ARGN})
  set(problems "")
  # target -> folder, for the dependencies
  foreach(entry IN LISTS entries)
    if(NOT entry MATCHES "^([^@]+)@([^=]+)=(.*)$")
      list(APPEND problems "malformed graph entry '${entry}'")
      continue()
    endif()
    set(folder_of_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
  endforeach()
  foreach(entry IN LISTS entries)
    if(NOT entry MATCHES "^([^@]+)@([^=]+)=(.*)$")
      continue()
    endif()
    set(target "${CMAKE_MATCH_1}")
    set(folder "${CMAKE_MATCH_2}")
    string(REPLACE "," ";" dependencies "${CMAKE_MATCH_3}")
    tavrin_layer_of_folder("${folder}" layer)
    if(layer STREQUAL "")
      list(APPEND problems
        "${target} (src/${folder}) has no layer: give its folder one in cmake/Layers.cmake")
      continue()
    endif()
    foreach(dependency IN LISTS dependencies)
      if(dependency STREQUAL "" OR NOT DEFINED folder_of_${dependency})
        continue()
      endif()
      set(dependency_folder "${folder_of_${dependency}}")
      tavrin_layer_of_folder("${dependency_folder}" dependency_layer)
      if(dependency_layer STREQUAL "")
        continue()  # reported as a target of its own
      endif()
      if(dependency STREQUAL target)
        list(APPEND problems "${target} (src/${folder}) depends on itself")
      elseif(dependency_layer EQUAL layer)
        list(APPEND problems
          "${target} (src/${folder}) depends on ${dependency} (src/${dependency_folder}) of its own layer")
      elseif(dependency_layer GREATER layer)
        list(APPEND problems
          "${target} (src/${folder}) depends on ${dependency} (src/${dependency_folder}) of a higher layer")
      endif()
    endforeach()
  endforeach()
  set(${out} "${problems}" PARENT_SCOPE)
endfunction()

# Stops with FATAL_ERROR when the graph (entries as for tavrin_layer_violations) breaks the order.
function(tavrin_require_layers)
  tavrin_layer_violations(problems ${ARGN})
  if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR
      "The folders of src/ must link only targets of lower layers (see cmake/Layers.cmake):\n"
      "  ${text}\n")
  endif()
endfunction()

# The folder below src/ that the project header `header` ("kit/net/HTTPStream.h", "app/X.h")
# belongs to, in `out`: the longest folder of the order that is a prefix of its directory; empty
# for a header of no known folder.
function(tavrin_folder_of_header header out)
  get_filename_component(directory "${header}" DIRECTORY)
  set(found "")
  while(NOT directory STREQUAL "")
    tavrin_layer_of_folder("${directory}" layer)
    if(NOT layer STREQUAL "")
      set(found "${directory}")
      break()
    endif()
    get_filename_component(directory "${directory}" DIRECTORY)
  endwhile()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# What is wrong with `file` (named as the message shows it) of `folder` including `header`, in
# `out`; empty when the header is of its own folder or of a lower layer.
function(tavrin_include_problem folder file header out)
  set(problem "")
  tavrin_folder_of_header("${header}" header_folder)
  tavrin_layer_of_folder("${folder}" layer)
  if(NOT header_folder STREQUAL "" AND NOT layer STREQUAL "" AND
     NOT header_folder STREQUAL folder)
    tavrin_layer_of_folder("${header_folder}" header_layer)
    if(header_layer EQUAL layer)
      set(problem "${file} includes ${header} of its own layer")
    elseif(header_layer GREATER layer)
      set(problem "${file} includes ${header} of a higher layer")
    endif()
  endif()
  set(${out} "${problem}" PARENT_SCOPE)
endfunction()

# The includes of project headers in the folders' own sources that break the order, in `out`.
# Tests and test support are not checked: the page's tests, for one, run it in the real container.
function(tavrin_include_violations out)
  set(problems "")
  file(GLOB_RECURSE sources "${CMAKE_SOURCE_DIR}/src/*.h" "${CMAKE_SOURCE_DIR}/src/*.cpp")
  foreach(source IN LISTS sources)
    if(source MATCHES "(Test|TestSupport)\\.(h|cpp)$" OR source MATCHES "/(testmain|testnet|template)/")
      continue()
    endif()
    file(RELATIVE_PATH relative "${CMAKE_SOURCE_DIR}/src" "${source}")
    tavrin_folder_of_header("${relative}" folder)
    if(folder STREQUAL "")
      continue()
    endif()
    file(STRINGS "${source}" lines REGEX "^#include \"[^\"]+\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^#include \"([^\"]+)\".*$" "\\1" header "${line}")
      tavrin_include_problem("${folder}" "src/${relative}" "${header}" problem)
      if(problem)
        list(APPEND problems "${problem}")
      endif()
    endforeach()
  endforeach()
  set(${out} "${problems}" PARENT_SCOPE)
endfunction()

# The graph of the folders' library targets as configured: one entry per folder of src/ that has
# a library target (a folder whose target does not exist yet is simply absent).
function(tavrin_folder_graph out)
  set(entries "")
  file(GLOB_RECURSE lists "${CMAKE_SOURCE_DIR}/src/*/CMakeLists.txt")
  foreach(list_file IN LISTS lists)
    get_filename_component(directory "${list_file}" DIRECTORY)
    file(RELATIVE_PATH folder "${CMAKE_SOURCE_DIR}/src" "${directory}")
    get_property(targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(NOT target MATCHES "^tavrin_" OR NOT type MATCHES "^(STATIC|SHARED|OBJECT|INTERFACE)_LIBRARY$")
        continue()
      endif()
      set(links "")
      foreach(property IN ITEMS LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
        get_target_property(values ${target} ${property})
        if(values)
          list(APPEND links ${values})
        endif()
      endforeach()
      set(dependencies "")
      foreach(link IN LISTS links)
        # $<LINK_ONLY:name> and other wrappers name the target last
        string(REGEX REPLACE "^\\$<[A-Z_]+:(.*)>$" "\\1" link "${link}")
        if(link MATCHES "^tavrin_")
          list(APPEND dependencies "${link}")
        endif()
      endforeach()
      list(REMOVE_DUPLICATES dependencies)
      list(JOIN dependencies "," joined)
      list(APPEND entries "${target}@${folder}=${joined}")
    endforeach()
  endforeach()
  set(${out} "${entries}" PARENT_SCOPE)
endfunction()

# The configure-time check of the real tree, and the tests of the check: its cases and the real
# graph (written to the build directory), and a cycle that the check proper must stop.
function(tavrin_check_layers)
  tavrin_folder_graph(entries)
  list(JOIN entries "\n" text)
  file(WRITE "${CMAKE_BINARY_DIR}/layer-graph.txt" "${text}\n")
  tavrin_require_layers(${entries})
  tavrin_include_violations(includes)
  if(includes)
    list(JOIN includes "\n  " text)
    message(FATAL_ERROR
      "The folders of src/ must include only headers of lower layers (see cmake/Layers.cmake):\n"
      "  ${text}\n")
  endif()

  add_test(NAME tavrin_layer_check
    COMMAND "${CMAKE_COMMAND}" "-DGRAPH_FILE=${CMAKE_BINARY_DIR}/layer-graph.txt"
            -P "${CMAKE_SOURCE_DIR}/cmake/LayersTest.cmake")
  set_tests_properties(tavrin_layer_check PROPERTIES LABELS unit)
  add_test(NAME tavrin_layer_check_stops_a_cycle
    COMMAND "${CMAKE_COMMAND}" "-DREQUIRE=tavrin_chrome@chrome=tavrin_app|tavrin_app@app=tavrin_chrome"
            -P "${CMAKE_SOURCE_DIR}/cmake/LayersTest.cmake")
  # Only the FATAL_ERROR prints the link.
  set_tests_properties(tavrin_layer_check_stops_a_cycle PROPERTIES
    LABELS unit
    PASS_REGULAR_EXPRESSION "CMake Error.*tavrin_chrome \\(src/chrome\\) depends on tavrin_app \\(src/app\\) of a higher layer")
endfunction()
