# cmake -DOUT=<stamp> -DFILES=<a|b|...> -P content_stamp.cmake: writes the files' hashes to OUT,
# only when they differ from what OUT holds, so that what depends on OUT follows the files'
# bytes, not their times (a library relinked from the same objects changes nothing).
string(REPLACE "|" ";" files "${FILES}")
set(hashes "")
foreach(f ${files})
  file(MD5 "${f}" h)
  string(APPEND hashes "${h} ${f}\n")
endforeach()
set(old "")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL hashes)
  file(WRITE "${OUT}" "${hashes}")
endif()
