# cmake -DLIBRARY=<file> -DTEXT=<text> -P check_no_text.cmake
# Fails when the file holds the text (e.g. the name of a test switch).
file(STRINGS ${LIBRARY} found REGEX "${TEXT}")
if(found)
  message(FATAL_ERROR "${LIBRARY} holds ${TEXT}")
endif()
