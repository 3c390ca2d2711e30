# Builds the sample game into ${CMAKE_BINARY_DIR}/game from its readable
# sources, with the project's own tools:
#   scripts   sample/scripts/*.txt   -> bsasm        -> Script/Env.bin, SCRIPT.pfd
#   layout    sample/system/layout.txt -> sdlayout   -> System/System.Dat
#   pictures  drawn by samplegen     -> System/*.Mrl, Bmp/*, BMP.pfd
#   sounds    synthesised by samplegen -> Sound/*, BGM/*, VOICE.pfd
#   movie     drawn and synthesised by samplegen -> Avi/Opening.avi
# Some data lies in pack archives, some in plain files, with mixed letter case,
# as in a real installation. Each build replaces the game's data; the SAVE
# folder and the saves the player made in it stay.
set(_game ${CMAKE_BINARY_DIR}/game)
set(_work ${CMAKE_BINARY_DIR}/sample-work)
set(_src ${CMAKE_CURRENT_SOURCE_DIR})

file(GLOB _scripts CONFIGURE_DEPENDS ${_src}/scripts/*.txt)
set(_script_outputs)
foreach(s ${_scripts})
  get_filename_component(n ${s} NAME_WE)
  if(n STREQUAL "Env")
    # The boot script is a plain file of the Script folder.
    set(_out ${_work}/scripts/plain/${n}.bin)
    set(_flag)
  elseif(n STREQUAL "Scene2")
    # One script in the scrambled form with check bytes.
    set(_out ${_work}/scripts/pack/${n}.bin)
    set(_flag -s)
  else()
    set(_out ${_work}/scripts/pack/${n}.bin)
    set(_flag)
  endif()
  add_custom_command(OUTPUT ${_out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_work}/scripts/plain ${_work}/scripts/pack
      COMMAND bsasm ${_flag} ${s} ${_out}
      DEPENDS bsasm ${s}
      COMMENT "Assembling the sample script ${n}")
  list(APPEND _script_outputs ${_out})
endforeach()

add_custom_command(OUTPUT ${_work}/images.stamp
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${_work}/images
    COMMAND samplegen images ${_work}/images
    COMMAND ${CMAKE_COMMAND} -E touch ${_work}/images.stamp
    DEPENDS samplegen
    COMMENT "Drawing the sample game's pictures")
add_custom_command(OUTPUT ${_work}/sounds.stamp
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${_work}/sounds
    COMMAND samplegen sounds ${_work}/sounds
    COMMAND ${CMAKE_COMMAND} -E touch ${_work}/sounds.stamp
    DEPENDS samplegen
    COMMENT "Synthesising the sample game's sounds")

add_custom_command(OUTPUT ${_work}/movie.stamp
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${_work}/movie
    COMMAND samplegen movie ${_work}/movie
    COMMAND ${CMAKE_COMMAND} -E touch ${_work}/movie.stamp
    DEPENDS samplegen
    COMMENT "Making the sample game's opening movie")

add_custom_command(OUTPUT ${_game}/.stamp
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${_game}/Script ${_game}/System ${_game}/Bmp
            ${_game}/Sound ${_game}/BGM ${_game}/Avi ${_game}/SCRIPT.pfd ${_game}/BMP.pfd
            ${_game}/Voice.pfd
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_game}/Script ${_game}/System ${_game}/Bmp
            ${_game}/Sound ${_game}/BGM ${_game}/Avi ${_game}/SAVE
    COMMAND ${CMAKE_COMMAND} -E copy ${_work}/scripts/plain/Env.bin ${_game}/Script/
    COMMAND pfdpack ${_work}/scripts/pack ${_game}/SCRIPT.pfd
    COMMAND sdlayout ${_src}/system/layout.txt ${_game}/System/System.Dat
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${_work}/images/System ${_game}/System
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${_work}/images/Bmp ${_game}/Bmp
    COMMAND pfdpack ${_work}/images/BmpPack ${_game}/BMP.pfd
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${_work}/sounds/Sound ${_game}/Sound
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${_work}/sounds/BGM ${_game}/BGM
    COMMAND pfdpack ${_work}/sounds/VoicePack ${_game}/Voice.pfd
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${_work}/movie/Avi ${_game}/Avi
    COMMAND ${CMAKE_COMMAND} -E touch ${_game}/.stamp
    DEPENDS ${_script_outputs} ${_work}/images.stamp ${_work}/sounds.stamp ${_work}/movie.stamp
            ${_src}/system/layout.txt sdlayout pfdpack
    COMMENT "Installing the sample game into ${_game}")

add_custom_target(sample_game ALL DEPENDS ${_game}/.stamp)
