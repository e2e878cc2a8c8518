# Runs some of the test functions of one Qt Test program, so that a long program can be several
# CTest entries that run side by side. Called as
#   cmake -DEXE=<program> -DPART=<i> -DPARTS=<n> [-DONLY=<f1,f2,…>] [-DEXCEPT=<f1,f2,…>] -P run_functions.cmake
# ONLY: these functions. Otherwise every function the program lists (-functions) but those of
# EXCEPT, taken in turn into PARTS parts, of which this is part PART (from 0): a function added
# to the program later runs in one of them without being named here.
cmake_minimum_required(VERSION 3.25)

if(DEFINED ONLY AND NOT ONLY STREQUAL "")
  string(REPLACE "," ";" chosen "${ONLY}")
else()
  execute_process(COMMAND "${EXE}" -functions
    OUTPUT_VARIABLE listed RESULT_VARIABLE listed_rc ERROR_VARIABLE listed_errors)
  if(NOT listed_rc EQUAL 0)
    message(FATAL_ERROR "${EXE} -functions failed (${listed_rc}):\n${listed_errors}")
  endif()
  string(REPLACE "," ";" excluded "${EXCEPT}")
  string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*\\(\\)" functions "${listed}")
  set(chosen "")
  set(index 0)
  foreach(function IN LISTS functions)
    string(REPLACE "()" "" function "${function}")
    if(function IN_LIST excluded)
      continue()
    endif()
    math(EXPR turn "${index} % ${PARTS}")
    if(turn EQUAL PART)
      list(APPEND chosen "${function}")
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
endif()

if(NOT chosen)
  # No function fell to this part; the program without names would run them all.
  message("No test function in part ${PART} of ${PARTS}.")
  return()
endif()
execute_process(COMMAND "${EXE}" ${chosen} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${EXE} failed (${rc})")
endif()
