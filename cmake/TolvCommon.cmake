# Shared compile settings. No -ffast-math (NaN/denormal semantics and the
# host's FPU state) and no -march=native (the module runs on other machines).
add_compile_options(-Wall -Wextra -Wno-unused-parameter -fno-strict-aliasing)

if(TOLV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(TOLV_SANITIZED=1)
endif()
if(TOLV_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  add_compile_definitions(TOLV_SANITIZED=1 TOLV_TSAN=1)
endif()

# The build tree's install folder without the factory content
# (tools/install_folder).
set(TOLV_BARE_INSTALL_DIR ${CMAKE_BINARY_DIR}/install-without-content)

# tolv_add_test(NAME name SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s] [FACTORY_CONTENT])
# One GoogleTest binary registered as one ctest test. Its instances read
# their settings from an install folder in the build tree: the build folder
# itself, with the factory bank and IR files, for FACTORY_CONTENT; else one
# without them, so programs start from their defaults.
function(tolv_add_test)
  cmake_parse_arguments(T "FACTORY_CONTENT" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  # tolv_test_main (tests/support) keeps every test away from the desktop.
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} tolv_test_main GTest::gtest Threads::Threads)
  # The test's user hive starts empty on every run, so run counts (and the
  # reminder every 30th instance) do not depend on earlier runs.
  set(user_hive ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}.user.reg)
  add_test(NAME ${T_NAME} COMMAND sh -c "rm -f \"$1\" && shift && exec \"$@\"" sh ${user_hive} $<TARGET_FILE:${T_NAME}>)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT})
  # Settings come from a build tree's install folder (tools/install_folder)
  # and runs are counted in a user hive of the test's own, never in the
  # user's real config folder.
  if(T_FACTORY_CONTENT)
    set(machine_hive ${CMAKE_BINARY_DIR}/TolvenariumKS.reg)
  else()
    set(machine_hive ${TOLV_BARE_INSTALL_DIR}/TolvenariumKS.reg)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT
    "TOLVENARIUM_MACHINE_HIVE=${machine_hive};TOLVENARIUM_USER_HIVE=${user_hive}")
  tolv_test_without_display(${T_NAME})
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# A test run by ctest sees no display, whatever the environment.
function(tolv_test_without_display name)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT_MODIFICATION "DISPLAY=unset:;WAYLAND_DISPLAY=unset:")
endfunction()

# Adds every immediate subfolder of the current folder that has a CMakeLists.txt.
function(tolv_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# tolv_library(NAME name [DEPS ...]): a static library of every .cpp file in
# the current folder (not its subfolders), public include root = repository
# root. A folder without sources yet gives an interface library.
function(tolv_library)
  cmake_parse_arguments(L "" "NAME" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(srcs)
    add_library(${L_NAME} STATIC ${srcs})
    target_include_directories(${L_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${L_NAME} PUBLIC ${L_DEPS})
  else()
    add_library(${L_NAME} INTERFACE)
    target_include_directories(${L_NAME} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${L_NAME} INTERFACE ${L_DEPS})
  endif()
endfunction()
