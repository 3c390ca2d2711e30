# cmake -DLINES=<text file> -DOUT=<folder> -P lines_to_seeds.cmake
# Writes each line of the text file as one seed file (the line's bytes, no
# line ending) into the folder.
file(MAKE_DIRECTORY ${OUT})
file(STRINGS ${LINES} _lines ENCODING UTF-8)
set(_n 0)
foreach(_line IN LISTS _lines)
  file(WRITE ${OUT}/seed${_n} "${_line}")
  math(EXPR _n "${_n} + 1")
endforeach()
