# Included from the build file of the core's config folder: custom commands must live where their
# outputs are used.
#
# Generated sources that carry the interface, the window icon and the configuration texts.
#
# The interface build runs on every build but rewrites its stamp only when the built files
# changed; the asset table is regenerated from that stamp.

set(SIVELO_UI_STAMP ${SIVELO_GENERATED_DIR}/ui-dist.stamp)
if(NOT SIVELO_ICON_PNG)
  set(SIVELO_ICON_PNG ${CMAKE_SOURCE_DIR}/config/icons/icon.png)
endif()

add_custom_target(sivelo_ui_build ALL
  COMMAND ${NODE_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/build-ui.mjs ${SIVELO_UI_DIST}
          ${SIVELO_UI_STAMP}
  BYPRODUCTS ${SIVELO_UI_STAMP}
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  COMMENT "Building the interface"
  VERBATIM)

add_custom_command(
  OUTPUT ${SIVELO_GENERATED_DIR}/embedded_assets.cc
  COMMAND ${NODE_EXECUTABLE} ${SIVELO_EMBED} assets ${SIVELO_UI_DIST}
          ${SIVELO_GENERATED_DIR}/embedded_assets.cc
  DEPENDS ${SIVELO_UI_STAMP} ${SIVELO_EMBED}
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  COMMENT "Embedding the interface assets"
  VERBATIM)

add_custom_command(
  OUTPUT ${SIVELO_GENERATED_DIR}/window_icon.cc
  COMMAND ${NODE_EXECUTABLE} ${SIVELO_EMBED} icon ${SIVELO_ICON_PNG}
          ${SIVELO_GENERATED_DIR}/window_icon.cc
  DEPENDS ${SIVELO_ICON_PNG} ${SIVELO_EMBED}
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  COMMENT "Embedding the window icon"
  VERBATIM)

set(SIVELO_CONFIG_TEXTS
  embedded_app_config_json=${CMAKE_SOURCE_DIR}/config/app.json
  embedded_csp_json=${CMAKE_SOURCE_DIR}/config/csp.json
  embedded_capability_main_json=${CMAKE_SOURCE_DIR}/config/capabilities/main.json
  embedded_permissions_core_json=${CMAKE_SOURCE_DIR}/config/permissions/core.json
  embedded_permissions_core_app_json=${CMAKE_SOURCE_DIR}/config/permissions/core-app.json
  embedded_permissions_core_event_json=${CMAKE_SOURCE_DIR}/config/permissions/core-event.json
  embedded_permissions_core_image_json=${CMAKE_SOURCE_DIR}/config/permissions/core-image.json
  embedded_permissions_core_menu_json=${CMAKE_SOURCE_DIR}/config/permissions/core-menu.json
  embedded_permissions_core_path_json=${CMAKE_SOURCE_DIR}/config/permissions/core-path.json
  embedded_permissions_core_resources_json=${CMAKE_SOURCE_DIR}/config/permissions/core-resources.json
  embedded_permissions_core_tray_json=${CMAKE_SOURCE_DIR}/config/permissions/core-tray.json
  embedded_permissions_core_webview_json=${CMAKE_SOURCE_DIR}/config/permissions/core-webview.json
  embedded_permissions_core_window_json=${CMAKE_SOURCE_DIR}/config/permissions/core-window.json
  embedded_permissions_dialog_json=${CMAKE_SOURCE_DIR}/config/permissions/dialog.json
  embedded_permissions_fs_json=${CMAKE_SOURCE_DIR}/config/permissions/fs.json
  embedded_permissions_shell_json=${CMAKE_SOURCE_DIR}/config/permissions/shell.json
  embedded_core_script_js=${CMAKE_SOURCE_DIR}/src/main/shell/scripts/core.js
  embedded_dialog_script_js=${CMAKE_SOURCE_DIR}/src/main/shell/scripts/dialog.js
  embedded_fs_script_js=${CMAKE_SOURCE_DIR}/src/main/shell/scripts/fs.js
  embedded_shell_script_js=${CMAKE_SOURCE_DIR}/src/main/shell/scripts/shell.js)
set(SIVELO_CONFIG_FILES
  ${CMAKE_SOURCE_DIR}/config/app.json
  ${CMAKE_SOURCE_DIR}/config/csp.json
  ${CMAKE_SOURCE_DIR}/config/capabilities/main.json
  ${CMAKE_SOURCE_DIR}/config/permissions/core.json
  ${CMAKE_SOURCE_DIR}/config/permissions/core-app.json
  ${CMAKE_SOURCE_DIR}/config/permissions/core-event.json
  ${CMAKE_SOURCE_DIR}/config/permissions/core-image.json
  ${CMAKE_SOURCE_DIR}/config/permissions/core-menu.json
  ${CMAKE_SOURCE_DIR}/config/permissions/core-path.json
  ${CMAKE_SOURCE_DIR}/config/permissions/core-resources.json
  ${CMAKE_SOURCE_DIR}/config/permissions/core-tray.json
  ${CMAKE_SOURCE_DIR}/config/permissions/core-webview.json
  ${CMAKE_SOURCE_DIR}/config/permissions/core-window.json
  ${CMAKE_SOURCE_DIR}/config/permissions/dialog.json
  ${CMAKE_SOURCE_DIR}/config/permissions/fs.json
  ${CMAKE_SOURCE_DIR}/config/permissions/shell.json
  ${CMAKE_SOURCE_DIR}/src/main/shell/scripts/core.js
  ${CMAKE_SOURCE_DIR}/src/main/shell/scripts/dialog.js
  ${CMAKE_SOURCE_DIR}/src/main/shell/scripts/fs.js
  ${CMAKE_SOURCE_DIR}/src/main/shell/scripts/shell.js)

add_custom_command(
  OUTPUT ${SIVELO_GENERATED_DIR}/config_texts.cc
  COMMAND ${NODE_EXECUTABLE} ${SIVELO_EMBED} text ${SIVELO_GENERATED_DIR}/config_texts.cc
          --header=core/config/app_context.h ${SIVELO_CONFIG_TEXTS}
  DEPENDS ${SIVELO_CONFIG_FILES} ${SIVELO_EMBED}
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  COMMENT "Embedding the configuration"
  VERBATIM)

add_library(sivelo_embedded STATIC)
target_sources(sivelo_embedded PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/app_context.cc
  ${SIVELO_GENERATED_DIR}/embedded_assets.cc
  ${SIVELO_GENERATED_DIR}/window_icon.cc
  ${SIVELO_GENERATED_DIR}/config_texts.cc)
target_link_libraries(sivelo_embedded PUBLIC sivelo_core_config)
