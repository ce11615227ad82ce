find_package(GTest REQUIRED)
include(GoogleTest)

# orvix_add_gtest(<name> SOURCES ... [LIBS ...] [TIMEOUT seconds])
# Every test case gets a time-out so that a hung server cannot stall CI.
function(orvix_add_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "TZ=UTC")
endfunction()
