# The layer order of the tree and the check that keeps it: data and calls flow
# down, so a folder may include headers of its own layer and those below, and
# a library may depend only on libraries of its own layer and those below.
#
# cv_check_layers() runs at configure time, after every folder has been added:
# it fails configure on a library that declares a library of a higher layer
# and on a source (tests included) that includes a header of a higher layer.
# Includes are read again by the test layers.tree, so that an include added
# after the last configure is caught by the test run too.
#
# This file is also a script: cmake -DCV_ROOT=<tree> -P cmake/layers.cmake
# checks the includes of that tree (the test runs it so).
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

# One entry per layer, lowest first; a folder is the longest listed path (of
# up to three parts) that prefixes a file's path. Folders outside the table
# (tests/, bench/, system headers written with quotes) are not checked. The
# calendar's locale glue and library utilities sit below the calendar objects
# that build on them.
set(CV_LAYERS
  "runtime runtime/frontend compat"
  "charset script security/token objdb addrbook/base ldap"
  "prefs mail/store addrbook/model"
  "net image fonts calendar/objects calendar/services/locale calendar/services/util"
  "layout mime mail/protocols security/ssl docscript history calendar/services addrbook/containers"
  "mail/folders mail/panes roaming addrbook/panes mail/compose editor plugins java convert"
  "xview widgets xframe xdialogs xmail xeditor xcompose xprefs xaddrbook security/ui"
  "shell")

# cv_subsystem_dirs(OUT): the table's folders, lowest layer first, that have a
# CMakeLists.txt and lie inside no other listed folder (that folder's
# CMakeLists.txt adds them).
function(cv_subsystem_dirs out)
  set(all "")
  foreach(layer IN LISTS CV_LAYERS)
    string(REPLACE " " ";" folders "${layer}")
    list(APPEND all ${folders})
  endforeach()
  set(dirs "")
  foreach(f IN LISTS all)
    set(inside FALSE)
    foreach(g IN LISTS all)
      string(FIND "${f}" "${g}/" at)
      if(at EQUAL 0)
        set(inside TRUE)
      endif()
    endforeach()
    if(NOT inside AND EXISTS "${CMAKE_SOURCE_DIR}/${f}/CMakeLists.txt")
      list(APPEND dirs "${f}")
    endif()
  endforeach()
  set(${out} "${dirs}" PARENT_SCOPE)
endfunction()

# Headers a lower layer may include to call up: their callers link without
# the library that defines them, and the final link of the program resolves
# the calls. None is left: lower folders, and front-end folders calling
# windows built above them, call up through the front-end service tables of
# runtime/frontend/, at the bottom, which the higher folders fill at
# start-up. Nothing climbs. (The check's own test lists one through
# -DCV_EXCEPTIONS.)
set(CV_LAYER_EXCEPTIONS
)

# Headers only the layer directly below theirs may include to call up:
# lower layers reach them through CV_LAYER_EXCEPTIONS' headers or not at
# all. None is left: the X front end calls the shell through the tables of
# runtime/frontend/ (live contexts, start-up facts),
# and the shell stands above every folder it starts. (The checks' own tests
# list one: -DCV_NEXT_UP in script mode.)
set(CV_LAYER_NEXT_UP
)

# Climbs that were in the tree when the check came: configure warns about them
# instead of failing, until their owners move the code. An entry is
# "<library> -> <library>", "<file> -> <header>" or "<folder>/ -> <folder>/";
# no entry lets a whole folder climb anywhere. An entry of a file also
# lets the symbol check (scripts/linkcheck) pass that file's calls into the
# folder of the header. Take an entry out once it is gone; add none.
set(CV_LAYER_PENDING
)

function(_cv_layer_table)
  set(index 0)
  foreach(layer IN LISTS CV_LAYERS)
    string(REPLACE " " ";" folders "${layer}")
    foreach(f IN LISTS folders)
      set("_CV_LAYER_OF_${f}" ${index})
      set("_CV_LAYER_OF_${f}" ${index} PARENT_SCOPE)
      set("_CV_LAYER_NAMES_${index}" "${layer}" PARENT_SCOPE)
    endforeach()
    math(EXPR index "${index} + 1")
  endforeach()
  # A listed folder inside another listed folder shares its layer or lies
  # below it: a path names one layer whichever prefix a reader takes.
  set(all "")
  foreach(layer IN LISTS CV_LAYERS)
    string(REPLACE " " ";" folders "${layer}")
    list(APPEND all ${folders})
  endforeach()
  foreach(f IN LISTS all)
    foreach(g IN LISTS all)
      string(FIND "${f}" "${g}/" at)
      if(at EQUAL 0 AND ${_CV_LAYER_OF_${f}} GREATER ${_CV_LAYER_OF_${g}})
        message(FATAL_ERROR "cmake/layers.cmake: ${f}/ sits in a layer above ${g}/, the listed folder holding it")
      endif()
    endforeach()
  endforeach()
endfunction()

# _cv_folder_of(OUT path): the table folder a root-relative path lies in, or
# empty when none.
macro(_cv_folder_of out path)
  set(${out} "")
  string(REPLACE "/" ";" _cv_parts "${path}")
  list(LENGTH _cv_parts _cv_n)
  if(_cv_n GREATER 3)
    list(GET _cv_parts 0 1 2 _cv_three)
    list(JOIN _cv_three "/" _cv_three)
    if(DEFINED "_CV_LAYER_OF_${_cv_three}")
      set(${out} "${_cv_three}")
    endif()
  endif()
  if(NOT ${out} AND _cv_n GREATER 2)
    list(GET _cv_parts 0 1 _cv_two)
    list(JOIN _cv_two "/" _cv_two)
    if(DEFINED "_CV_LAYER_OF_${_cv_two}")
      set(${out} "${_cv_two}")
    endif()
  endif()
  if(NOT ${out} AND _cv_n GREATER 1)
    list(GET _cv_parts 0 _cv_one)
    if(DEFINED "_CV_LAYER_OF_${_cv_one}")
      set(${out} "${_cv_one}")
    endif()
  endif()
endmacro()

# cv_layer_include_errors(OUT PENDING root): one line per include that climbs,
# for every C/C++ source and header under the table's folders of the tree at
# root; climbs listed in CV_LAYER_PENDING go to PENDING instead.
function(cv_layer_include_errors out pendingOut root)
  _cv_layer_table()
  set(errors "")
  set(pending "")
  set(globs "")
  foreach(layer IN LISTS CV_LAYERS)
    string(REPLACE " " ";" folders "${layer}")
    foreach(f IN LISTS folders)
      foreach(ext cpp c h inc)
        list(APPEND globs "${root}/${f}/*.${ext}")
      endforeach()
    endforeach()
  endforeach()
  file(GLOB_RECURSE files RELATIVE "${root}" ${globs})
  list(REMOVE_DUPLICATES files)
  list(SORT files)
  foreach(file IN LISTS files)
    _cv_folder_of(from "${file}")
    set(fromLayer ${_CV_LAYER_OF_${from}})
    file(STRINGS "${root}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
      if(header IN_LIST CV_LAYER_EXCEPTIONS)
        continue()
      endif()
      _cv_folder_of(to "${header}")
      if(NOT to)
        continue()
      endif()
      set(toLayer ${_CV_LAYER_OF_${to}})
      math(EXPR nextUp "${fromLayer} + 1")
      if(header IN_LIST CV_LAYER_NEXT_UP AND toLayer EQUAL nextUp)
        continue()
      endif()
      if(toLayer GREATER fromLayer)
        if("${file} -> ${header}" IN_LIST CV_LAYER_PENDING OR "${from}/ -> ${to}/" IN_LIST CV_LAYER_PENDING)
          list(APPEND pending "${file} includes ${header}")
          continue()
        endif()
        list(APPEND errors "${file} includes ${header}: ${to}/ is in layer ${toLayer} (${_CV_LAYER_NAMES_${toLayer}}), above ${from}/ in layer ${fromLayer}")
      endif()
    endforeach()
  endforeach()
  set(${out} "${errors}" PARENT_SCOPE)
  set(${pendingOut} "${pending}" PARENT_SCOPE)
endfunction()

function(_cv_collect_dirs out dir)
  set(all "${dir}")
  get_property(subs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subs)
    _cv_collect_dirs(more "${sub}")
    list(APPEND all ${more})
  endforeach()
  set(${out} "${all}" PARENT_SCOPE)
endfunction()

# _cv_target_folder(OUT target): the table folder a target was declared in.
function(_cv_target_folder out target)
  get_target_property(real ${target} ALIASED_TARGET)
  if(real)
    set(target ${real})
  endif()
  get_target_property(imported ${target} IMPORTED)
  set(folder "")
  if(NOT imported)
    get_target_property(dir ${target} SOURCE_DIR)
    file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${dir}")
    _cv_folder_of(folder "${rel}/x")
  endif()
  set(${out} "${folder}" PARENT_SCOPE)
endfunction()

# cv_layer_library_errors(OUT PENDING): one line per library dependency that
# climbs; those listed in CV_LAYER_PENDING go to PENDING instead.
function(cv_layer_library_errors out pendingOut)
  _cv_layer_table()
  set(errors "")
  set(pending "")
  _cv_collect_dirs(dirs "${CMAKE_SOURCE_DIR}")
  foreach(dir IN LISTS dirs)
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
      get_target_property(type ${t} TYPE)
      if(NOT type MATCHES "LIBRARY$")
        continue()
      endif()
      _cv_target_folder(from ${t})
      if(NOT from)
        continue()
      endif()
      set(fromLayer ${_CV_LAYER_OF_${from}})
      set(deps "")
      if(NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(deps ${t} LINK_LIBRARIES)
      endif()
      get_target_property(ideps ${t} INTERFACE_LINK_LIBRARIES)
      foreach(d IN LISTS deps ideps)
        if(NOT d OR d MATCHES "NOTFOUND$" OR d MATCHES "^\\$<" OR NOT TARGET "${d}")
          continue()
        endif()
        _cv_target_folder(to ${d})
        if(NOT to)
          continue()
        endif()
        set(toLayer ${_CV_LAYER_OF_${to}})
        if(toLayer GREATER fromLayer)
          if("${t} -> ${d}" IN_LIST CV_LAYER_PENDING)
            list(APPEND pending "library ${t} depends on ${d}")
            continue()
          endif()
          list(APPEND errors "library ${t} (${from}/, layer ${fromLayer}) depends on ${d} (${to}/, layer ${toLayer}: ${_CV_LAYER_NAMES_${toLayer}})")
        endif()
      endforeach()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES errors)
  list(REMOVE_DUPLICATES pending)
  set(${out} "${errors}" PARENT_SCOPE)
  set(${pendingOut} "${pending}" PARENT_SCOPE)
endfunction()

function(_cv_layer_warn pending)
  list(REMOVE_ITEM pending "")
  if(pending)
    list(JOIN pending "\n  " text)
    message(WARNING "Layer check: climbs still to be moved down (CV_LAYER_PENDING in cmake/layers.cmake):\n  ${text}")
  endif()
endfunction()

function(_cv_layer_fail errors)
  list(JOIN errors "\n  " text)
  message(FATAL_ERROR "Layer check: calls and includes flow down only.\n  ${text}\n"
    "Move the called code down to a lower library, or, when a lower layer must call up, declare the call "
    "in a header listed in CV_LAYER_EXCEPTIONS (cmake/layers.cmake): the library then does not declare the "
    "higher one, the program's link resolves the call, and a test links the definer or supplies a double.")
endfunction()

# Writes program-objects.txt: every object of the table's libraries, one a
# line, for the post-link checks (scripts/linkcheck) of the program.
function(_cv_write_program_objects)
  _cv_layer_table()
  _cv_collect_dirs(dirs "${CMAKE_SOURCE_DIR}")
  set(content "")
  foreach(dir IN LISTS dirs)
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
      get_target_property(type ${t} TYPE)
      if(NOT type STREQUAL "STATIC_LIBRARY" AND NOT type STREQUAL "OBJECT_LIBRARY")
        continue()
      endif()
      _cv_target_folder(folder ${t})
      if(folder)
        string(APPEND content "$<JOIN:$<TARGET_OBJECTS:${t}>,\n>\n")
      endif()
    endforeach()
  endforeach()
  file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/program-objects.txt" CONTENT "${content}")
  # And every library's declared dependencies on other targets: "<lib>: <dep>...".
  set(deps "")
  foreach(dir IN LISTS dirs)
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
      get_target_property(type ${t} TYPE)
      if(NOT type MATCHES "LIBRARY$")
        continue()
      endif()
      set(direct "")
      if(NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(direct ${t} LINK_LIBRARIES)
      endif()
      get_target_property(iface ${t} INTERFACE_LINK_LIBRARIES)
      set(names "")
      foreach(d IN LISTS direct iface)
        if(d AND NOT d MATCHES "NOTFOUND$" AND TARGET "${d}")
          list(APPEND names "${d}")
        endif()
      endforeach()
      list(REMOVE_DUPLICATES names)
      list(JOIN names " " names)
      string(APPEND deps "${t}: ${names}\n")
    endforeach()
  endforeach()
  file(WRITE "${CMAKE_BINARY_DIR}/program-libraries.txt" "${deps}")
endfunction()

# A binary that links two definitions of one function gets whichever comes
# first; tests double a neighbour only where no linked library defines it.
function(_cv_check_single_definitions)
  _cv_collect_dirs(dirs "${CMAKE_SOURCE_DIR}")
  foreach(dir IN LISTS dirs)
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
      get_target_property(type ${t} TYPE)
      if(NOT type STREQUAL "EXECUTABLE")
        continue()
      endif()
      get_target_property(libs ${t} LINK_LIBRARIES)
      get_target_property(options ${t} LINK_OPTIONS)
      if("${libs};${options}" MATCHES "allow-multiple-definition")
        message(FATAL_ERROR "${t} links with --allow-multiple-definition: give the test an explicit double "
          "of what no linked library defines, or use the real definition")
      endif()
    endforeach()
  endforeach()
endfunction()

# Called once from the top-level CMakeLists.txt after every folder is added.
function(cv_check_layers)
  _cv_write_program_objects()
  _cv_check_single_definitions()
  cv_layer_library_errors(libErrors libPending)
  cv_layer_include_errors(incErrors incPending "${CMAKE_SOURCE_DIR}")
  _cv_layer_warn("${libPending};${incPending}")
  set(errors ${libErrors} ${incErrors})
  if(errors)
    _cv_layer_fail("${errors}")
  endif()
  add_test(NAME layers.tree COMMAND ${CMAKE_COMMAND} -DCV_ROOT=${CMAKE_SOURCE_DIR} -P ${CMAKE_SOURCE_DIR}/cmake/layers.cmake)
  # The linked program: stand-ins against cmake/standins.txt, weak names
  # against their definitions, and calls up at the symbol level.
  find_package(Python3 COMPONENTS Interpreter)
  # The stand-in list is the default link's: it drops what nothing reaches
  # (cmake/corvanis.cmake), sanitizer and fuzz links keep it all, so there
  # the program is checked for everything but its live stand-ins.
  if(Python3_FOUND AND TARGET corvanis)
    set(_cv_program_checks)
    if(NOT CORVANIS_EXPORT_ALLOCATOR)
      set(_cv_program_checks --only weak --only layers --only deps --only decls)
    endif()
    add_test(NAME layers.program COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/linkcheck
      --build ${CMAKE_BINARY_DIR} ${_cv_program_checks})
  endif()
  if(Python3_FOUND)
    add_test(NAME layers.linkcheck_selftest COMMAND ${Python3_EXECUTABLE}
      ${CMAKE_SOURCE_DIR}/cmake/tests/linkcheck_test.py ${CMAKE_BINARY_DIR}/linkcheck_selftest)
  endif()
  add_test(NAME layers.selftest COMMAND ${CMAKE_COMMAND} -DCV_WORK=${CMAKE_BINARY_DIR}/layers_selftest
    -P ${CMAKE_SOURCE_DIR}/cmake/tests/layers_test.cmake)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT CV_ROOT)
    message(FATAL_ERROR "usage: cmake -DCV_ROOT=<tree> -P cmake/layers.cmake")
  endif()
  if(DEFINED CV_EXCEPTIONS)
    set(CV_LAYER_EXCEPTIONS ${CV_EXCEPTIONS})
  endif()
  if(DEFINED CV_NEXT_UP)
    set(CV_LAYER_NEXT_UP ${CV_NEXT_UP})
  endif()
  cv_layer_include_errors(incErrors incPending "${CV_ROOT}")
  if(incErrors)
    _cv_layer_fail("${incErrors}")
  endif()
endif()
