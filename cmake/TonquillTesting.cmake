# tonquill_add_test(<name> SOURCES ... [LIBS ...] [QT] [SERIAL] [ENVIRONMENT ...] [LABELS ...])
#
# One GoogleTest executable; each test case is registered with ctest.
# QT: the executable gets a main() that builds a QApplication on Qt's
# offscreen platform, for window and dialog tests.
# Every test runs with its configuration and runtime folders in the build
# (config-home and runtime beside the test folder's build files), so that no
# test touches the user's own settings; ENVIRONMENT adds to that or overrides it.
# SERIAL: each case runs alone (real-time tests that other tests would starve).
set(TONQUILL_LSAN_SUPPRESSIONS ${CMAKE_CURRENT_LIST_DIR}/../tests/lsan.supp)

function(tonquill_add_test name)
  cmake_parse_arguments(T "QT;SERIAL" "TIMEOUT" "SOURCES;LIBS;ENVIRONMENT;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_QT)
    target_link_libraries(${name} PRIVATE tonquill_qt_gtest_main GTest::gtest GTest::gmock Qt6::Widgets Qt6::Test ${T_LIBS})
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main GTest::gmock ${T_LIBS})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(env QT_QPA_PLATFORM=offscreen
    "XDG_CONFIG_HOME=${CMAKE_CURRENT_BINARY_DIR}/config-home"
    "XDG_RUNTIME_DIR=${CMAKE_CURRENT_BINARY_DIR}/runtime"
    ${T_ENVIRONMENT})
  if(TONQUILL_SANITIZE)
    list(APPEND env
      "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1"
      "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
      "LSAN_OPTIONS=suppressions=${TONQUILL_LSAN_SUPPRESSIONS}:print_suppressions=0")
  endif()
  # The environment travels as a launcher (`cmake -E env ...`) that runs both
  # the discovery and every test case: gtest_discover_tests splits a list
  # given as the ENVIRONMENT property and would keep its first entry only.
  set_target_properties(${name} PROPERTIES
    CROSSCOMPILING_EMULATOR "${CMAKE_COMMAND};-E;env;${env}")
  if(T_SERIAL)
    set(serial TRUE)
  else()
    set(serial FALSE)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}" RUN_SERIAL ${serial})
endfunction()

# tonquill_add_export_check(<test name> <library target> <export list file>)
# The library's defined dynamic symbols are exactly the export list's names.
function(tonquill_add_export_check name library export_list)
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:${library}> -DEXPORT_LIST=${export_list}
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckExports.cmake)
endfunction()

# tonquill_add_late_binding_check(<test name> <binary target> <library file>...)
# The binary names none of the libraries as NEEDED: it loads them late.
function(tonquill_add_late_binding_check name binary)
  list(JOIN ARGN "," libraries)
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -DBINARY=$<TARGET_FILE:${binary}> "-DLIBRARIES=${libraries}"
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckNotLinked.cmake)
endfunction()
