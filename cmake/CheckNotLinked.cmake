# cmake -DBINARY=<file> -DLIBRARIES=libbufmath.so,libcardctl.so -P CheckNotLinked.cmake
# Fails when the binary names one of the libraries as NEEDED: they are loaded
# late, by name, from the program's folder. The names are separated by commas,
# which (unlike a list's semicolons) pass through a test command unchanged.
string(REPLACE "," ";" LIBRARIES "${LIBRARIES}")
execute_process(COMMAND readelf -d ${BINARY}
  OUTPUT_VARIABLE dynamic RESULT_VARIABLE readelf_result)
if(NOT readelf_result EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${BINARY}")
endif()
foreach(library IN LISTS LIBRARIES)
  string(FIND "${dynamic}" "[${library}]" position)
  if(NOT position EQUAL -1)
    message(FATAL_ERROR "${BINARY} links ${library} directly")
  endif()
endforeach()
