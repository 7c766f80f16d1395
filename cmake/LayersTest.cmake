# The layer check on made-up graphs, in script mode:
#   cmake -DGRAPH_FILE=<build>/layer-graph.txt -P cmake/LayersTest.cmake
# Each case names the problems the check must find, and the real tree's graph (written at
# configure time) must pass. With -DREQUIRE=<entries separated by '|'> it runs the check proper on
# that graph instead, which must stop the script with FATAL_ERROR when the graph breaks the order.

cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/Layers.cmake")

if(DEFINED REQUIRE)
  string(REPLACE "|" ";" entries "${REQUIRE}")
  tavrin_require_layers(${entries})
  message(STATUS "the graph keeps the order")
  return()
endif()

set(failures "")

# tavrin_expect(<name> <expected problem count> <pattern> <entries>...): the check finds that many
# problems, and each matches `pattern` (a regular expression; "" for none).
function(tavrin_expect name count pattern)
  tavrin_layer_violations(problems ${ARGN})
  list(LENGTH problems found)
  if(NOT found EQUAL count)
    set(failures "${failures}\n${name}: ${found} problems instead of ${count}: ${problems}"
        PARENT_SCOPE)
    return()
  endif()
  foreach(problem IN LISTS problems)
    if(NOT problem MATCHES "${pattern}")
      set(failures "${failures}\n${name}: '${problem}' does not match '${pattern}'" PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

tavrin_expect("the order kept" 0 ""
  "tavrin_kit_foundation@kit/foundation="
  "tavrin_kit_net@kit/net=tavrin_kit_foundation,tavrin_kit_data"
  "tavrin_kit_data@kit/data=tavrin_kit_foundation"
  "tavrin_settings@settings=tavrin_kit_foundation"
  "tavrin_browser@browser=tavrin_settings,tavrin_kit_net,SomeSystemLibrary"
  "tavrin_chrome@chrome=tavrin_browser,tavrin_settings"
  "tavrin_app@app=tavrin_chrome,tavrin_browser,tavrin_settings")

tavrin_expect("a page that includes the app" 1
  "^tavrin_browser \\(src/browser\\) depends on tavrin_app \\(src/app\\) of a higher layer$"
  "tavrin_browser@browser=tavrin_app"
  "tavrin_app@app=tavrin_browser")

tavrin_expect("neighbours of one layer" 2 "of its own layer$"
  "tavrin_store@store=tavrin_tor"
  "tavrin_tor@tor=tavrin_settings"
  "tavrin_settings@settings=")

tavrin_expect("kit below everything, its own steps in order" 2 "of a higher layer$"
  "tavrin_kit_foundation@kit/foundation=tavrin_kit_ui"
  "tavrin_kit_ui@kit/ui=tavrin_kit_foundation,tavrin_store"
  "tavrin_store@store=tavrin_kit_foundation")

tavrin_expect("a folder the order does not know" 1 "has no layer"
  "tavrin_gadgets@gadgets=tavrin_kit_foundation"
  "tavrin_kit_foundation@kit/foundation=")

tavrin_expect("a target that links itself" 1 "depends on itself$"
  "tavrin_chrome@chrome=tavrin_chrome")

# Includes: of its own folder and of lower layers only.
set(include_cases
  "browser|app/SGAppDelegate.h|includes app/SGAppDelegate.h of a higher layer"
  "browser|chrome/SGPageTab.h|includes chrome/SGPageTab.h of a higher layer"
  "tor|store/Store.h|includes store/Store.h of its own layer"
  "kit/foundation|kit/ui/View.h|includes kit/ui/View.h of a higher layer"
  "kit/web|kit/net/HTTPStream.h|"
  "browser|browser/SGPageTab.h|"
  "chrome|browser/SGPageTab.h|"
  "app|settings/BrowserSettings.h|"
  "browser|nlohmann/json.hpp|")
foreach(row IN LISTS include_cases)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 folder)
  list(GET fields 1 header)
  list(LENGTH fields count)
  set(expected "")
  if(count GREATER 2)
    list(GET fields 2 expected)
  endif()
  tavrin_include_problem("${folder}" "src/${folder}/X.cpp" "${header}" problem)
  if(expected STREQUAL "")
    if(problem)
      set(failures "${failures}\nsrc/${folder} may include ${header}, but: ${problem}")
    endif()
  elseif(NOT problem STREQUAL "src/${folder}/X.cpp ${expected}")
    set(failures "${failures}\nsrc/${folder} including ${header}: '${problem}'")
  endif()
endforeach()

# The real tree, as configured.
if(DEFINED GRAPH_FILE)
  file(STRINGS "${GRAPH_FILE}" real)
  list(LENGTH real count)
  if(count LESS 10)
    set(failures "${failures}\nthe configured graph holds only ${count} folders: ${real}")
  endif()
  tavrin_layer_violations(problems ${real})
  if(problems)
    set(failures "${failures}\nthe real tree breaks the order: ${problems}")
  endif()
endif()

if(failures)
  message(FATAL_ERROR "The layer check is wrong:${failures}")
endif()
message(STATUS "the layer check finds what it must")
