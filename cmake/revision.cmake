# The source revision printed by `zelk version`: the git commit of the checkout,
# or forty zeros when the tree is not a checkout.
set(ZELK_REVISION "0000000000000000000000000000000000000000")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS ${CMAKE_SOURCE_DIR}/.git)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse HEAD
                  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                  OUTPUT_VARIABLE rev OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE rc ERROR_QUIET)
  if(rc EQUAL 0 AND rev MATCHES "^[0-9a-f]+$")
    set(ZELK_REVISION ${rev})
  endif()
endif()
