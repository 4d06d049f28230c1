# The licences shown by the About section: copied at configure time from the installed Debian
# packages and the npm packages of the assets into the build tree's assets/licenses (and the
# flag icons' into its assets/flags); the source tree is only read. A component that is not
# installed is left out.
set(_lic_dir ${TESSARO_BUILT_ASSETS}/licenses)
file(MAKE_DIRECTORY ${_lic_dir} ${TESSARO_BUILT_ASSETS}/flags)
set(_lic_debian
  "qt.txt=libqt6core6" "ffmpeg.txt=libavcodec59" "opencv.txt=libopencv-core406" "libzip.txt=libzip4"
  "nlohmann-json.txt=nlohmann-json3-dev" "qcoro.txt=libqcoro6core0" "openssl.txt=libssl3"
  "libsecret.txt=libsecret-1-0" "libfido2.txt=libfido2-1" "libcbor.txt=libcbor0.8"
  "pocketsphinx.txt=libpocketsphinx3")
foreach(pair IN LISTS _lic_debian)
  string(REPLACE "=" ";" parts "${pair}")
  list(GET parts 0 _out)
  list(GET parts 1 _pkg)
  if(EXISTS /usr/share/doc/${_pkg}/copyright)
    configure_file(/usr/share/doc/${_pkg}/copyright ${_lic_dir}/${_out} COPYONLY)
  endif()
endforeach()
set(_flags ${CMAKE_SOURCE_DIR}/assets/icons/node_modules/flag-icons/LICENSE)
if(EXISTS ${_flags})
  configure_file(${_flags} ${TESSARO_BUILT_ASSETS}/flags/LICENSE-flag-icons.txt COPYONLY)
endif()
set(_icons ${CMAKE_SOURCE_DIR}/assets/icons/node_modules/@material-design-icons/svg/LICENSE)
if(EXISTS ${_icons})
  configure_file(${_icons} ${_lic_dir}/material-icons.txt COPYONLY)
endif()
file(GLOB _font_licences ${CMAKE_SOURCE_DIR}/assets/fonts/node_modules/@fontsource/*/LICENSE)
if(_font_licences)
  list(SORT _font_licences)
  set(_fonts_text "")
  foreach(f IN LISTS _font_licences)
    get_filename_component(_family_dir ${f} DIRECTORY)
    get_filename_component(_family ${_family_dir} NAME)
    file(READ ${f} _text)
    string(APPEND _fonts_text "${_family}\n\n${_text}\n\n")
  endforeach()
  file(WRITE ${_lic_dir}/fonts.txt "${_fonts_text}")
endif()
