# cmake -DSOURCE=… -DDESTINATION=… -P copy-if-absent.cmake
# Copies the starter word list only where no list (nor a link to one) exists yet.
if(NOT EXISTS "${DESTINATION}" AND NOT IS_SYMLINK "${DESTINATION}")
    get_filename_component(folder "${DESTINATION}" DIRECTORY)
    file(MAKE_DIRECTORY "${folder}")
    file(COPY_FILE "${SOURCE}" "${DESTINATION}")
endif()
