# Fails when FILE is larger than LIMIT bytes (the module's size budget).
# Usage: cmake -DFILE=path -DLIMIT=bytes -P cmake/check_size.cmake
file(SIZE "${FILE}" size)
if(size GREATER LIMIT)
  message(FATAL_ERROR "${FILE} is ${size} bytes, over its budget of ${LIMIT} bytes")
endif()
message(STATUS "${FILE}: ${size} of ${LIMIT} bytes")
