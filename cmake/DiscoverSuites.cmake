# Lists the tests of a GoogleTest executable after it is built and writes one ctest entry per
# test suite (run as --gtest_filter=Suite.*): each suite still starts its own process, but the
# start-up of a sanitizer program (a quarter of a second and more) is paid once per suite, not
# once per test. Tests matching LABEL_FILTER get entries of their own that carry LABEL.
# EXE, OUT, WORKDIR, ENV (list, ';' as '|'), LABEL, LABEL_FILTER (GoogleTest positive patterns
# separated by ':'), TIMEOUT.
execute_process(COMMAND ${EXE} --gtest_list_tests
  OUTPUT_VARIABLE listing RESULT_VARIABLE rc TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${EXE} failed (${rc}):\n${listing}")
endif()

# A GoogleTest pattern as a regular expression over the whole name.
set(label_regex "")
if(DEFINED LABEL_FILTER AND NOT LABEL_FILTER STREQUAL "")
  if(LABEL_FILTER MATCHES "-")
    message(FATAL_ERROR "DiscoverSuites: negative label filters are not supported")
  endif()
  string(REPLACE ":" ";" patterns "${LABEL_FILTER}")
  set(alternatives "")
  foreach(p IN LISTS patterns)
    if(p MATCHES "[][+^$(){}|\\]")
      message(FATAL_ERROR "DiscoverSuites: unsupported character in label filter ${p}")
    endif()
    string(REPLACE "." "\\." p "${p}")
    string(REPLACE "*" ".*" p "${p}")
    string(REPLACE "?" "." p "${p}")
    list(APPEND alternatives "${p}")
  endforeach()
  list(JOIN alternatives "|" label_regex)
  set(label_regex "^(${label_regex})$")
endif()

# ENVIRONMENT takes a list: written as one bracket argument, its ';' stay inside the value.
string(REPLACE "|" ";" env "${ENV}")

# Bracket arguments keep a name's characters (parameterised tests carry '/') as they are.
set(script "")
macro(add_entry name filter labels)
  string(APPEND script "add_test([==[${name}]==] [==[${EXE}]==] [==[--gtest_filter=${filter}]==])\n")
  string(APPEND script "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==]"
    " ENVIRONMENT [==[${env}]==] ENVIRONMENT_MODIFICATION [==[SDL_VIDEODRIVER=set:offscreen]==]"
    " TIMEOUT ${TIMEOUT}")
  if(NOT "${labels}" STREQUAL "")
    string(APPEND script " LABELS [==[${labels}]==]")
  endif()
  string(APPEND script ")\n")
endmacro()

macro(flush_suite)
  if(NOT suite STREQUAL "" AND suite_has_plain)
    if(suite_labelled)
      list(JOIN suite_labelled ":" excluded)
      add_entry("${suite}" "${suite}.*-${excluded}" "")
    else()
      add_entry("${suite}" "${suite}.*" "")
    endif()
  endif()
endmacro()

set(suite "")
set(suite_labelled "")
set(suite_has_plain FALSE)
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # Value comments of typed and parameterised tests follow a '#'.
  string(REGEX REPLACE "[ ]*#.*$" "" line "${line}")
  if(line MATCHES "^([^ ]+)\\.$")
    flush_suite()
    set(suite "${CMAKE_MATCH_1}")
    set(suite_labelled "")
    set(suite_has_plain FALSE)
  elseif(line MATCHES "^  ([^ ]+)$" AND NOT suite STREQUAL "")
    set(test "${suite}.${CMAKE_MATCH_1}")
    if(NOT label_regex STREQUAL "" AND test MATCHES "${label_regex}")
      list(APPEND suite_labelled "${test}")
      add_entry("${test}" "${test}" "${LABEL}")
    else()
      set(suite_has_plain TRUE)
    endif()
  endif()
endforeach()
flush_suite()
file(WRITE "${OUT}" "${script}")
