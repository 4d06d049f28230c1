# Message catalog: the tables in l10n/messages become C++ at build time.
add_executable(tessaro_l10n_gen ${CMAKE_SOURCE_DIR}/tools/l10n/l10n_gen.cpp)
file(GLOB TESSARO_L10N_TABLES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/l10n/messages/*.tsv)
set(TESSARO_L10N_OUT ${CMAKE_CURRENT_BINARY_DIR}/generated/l10n)
file(MAKE_DIRECTORY ${TESSARO_L10N_OUT})
add_custom_command(
  OUTPUT ${TESSARO_L10N_OUT}/l10n_members.inc ${TESSARO_L10N_OUT}/l10n_tables.cpp
         ${TESSARO_L10N_OUT}/settings_strings_tables.cpp
  COMMAND tessaro_l10n_gen ${TESSARO_L10N_OUT} ${TESSARO_L10N_TABLES}
  DEPENDS tessaro_l10n_gen ${TESSARO_L10N_TABLES}
  COMMENT "Generating the message catalog"
  VERBATIM)
target_sources(tessaro_app PRIVATE ${TESSARO_L10N_OUT}/l10n_members.inc ${TESSARO_L10N_OUT}/l10n_tables.cpp
               ${TESSARO_L10N_OUT}/settings_strings_tables.cpp)
target_include_directories(tessaro_app PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/generated)
