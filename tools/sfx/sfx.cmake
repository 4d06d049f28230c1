# The built-in sound effects are synthesized at build time (tools/sfx/make_sfx.sh) into
# the build tree; MediaPaths reads them from there unless the assets folder ships them.
find_program(TESSARO_FFMPEG ffmpeg REQUIRED)
set(TESSARO_SFX_DIR ${CMAKE_BINARY_DIR}/generated-assets/sfx)
set(TESSARO_SFX_IDS whoosh whoosh_fast whoosh_reverse swoosh_scroll swipe zip glitch riser riser_short
    pop bubble text_appear typing click tap_soft notification bling ding sparkle shutter impact boom hit heartbeat)
set(TESSARO_SFX_FILES)
foreach(id IN LISTS TESSARO_SFX_IDS)
  list(APPEND TESSARO_SFX_FILES ${TESSARO_SFX_DIR}/${id}.m4a)
endforeach()
add_custom_command(
  OUTPUT ${TESSARO_SFX_FILES}
  COMMAND ${CMAKE_SOURCE_DIR}/tools/sfx/make_sfx.sh ${TESSARO_SFX_DIR} ${TESSARO_FFMPEG}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/sfx/make_sfx.sh
  COMMENT "Synthesizing the built-in sound effects"
  VERBATIM)
add_custom_target(tessaro_sfx DEPENDS ${TESSARO_SFX_FILES})
add_dependencies(tessaro_app tessaro_sfx)
target_compile_definitions(tessaro_app PRIVATE TESSARO_SFX_BUILD_DIR="${TESSARO_SFX_DIR}")
