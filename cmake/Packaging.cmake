#==============================================================================
# The Debian package: the same build, installed into the folders a Debian system has for it. The
# plug-ins go where every host scans (/usr/lib/vst3, /usr/lib/lv2), the two programs onto the PATH,
# and with them a menu entry and its icons, the AppStream data, the manual pages, the copyright
# and the changelog.
#
# These rules belong to the `system` component, which a plain `cmake --install` leaves out: that
# one stays the per-user install of scripts/install.sh. The package is what
#     cmake --install <build> --component system --prefix /usr
# installs; scripts/package.sh makes it with CPack.
#
# The sanitizer builds make no LV2 and are never shipped: they get no package.
if(NOT TARGET Kavrel_LV2)
    return()
endif()

set(KAVREL_PACKAGE_NAME kavrel)
# The reverse-DNS name of the maker's site: the desktop entry and the AppStream data are named by it.
set(KAVREL_APP_ID audio.sarvik.kavrel)
set(KAVREL_PACKAGE_SOURCE_DIR "${PROJECT_SOURCE_DIR}/packaging")
set(KAVREL_PACKAGE_DATA_DIR "${CMAKE_BINARY_DIR}/package-data")
# The sizes desktops look up in the hicolor theme, none above the monogram's own.
set(KAVREL_ICON_SIZES 16 22 24 32 48 64 128 256)

#==============================================================================
# The changelog says who made the release and when: the maintainer, the manual pages' date and the
# AppStream release are read from its newest entry.
file(STRINGS "${KAVREL_PACKAGE_SOURCE_DIR}/changelog" kavrel_changelog_trailer REGEX "^ -- " LIMIT_COUNT 1)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${KAVREL_PACKAGE_SOURCE_DIR}/changelog")

if(NOT kavrel_changelog_trailer MATCHES "^ -- (.+ <[^>]+>)  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    message(FATAL_ERROR "packaging/changelog: its newest entry has no ' -- Name <address>  date' line")
endif()

set(KAVREL_PACKAGE_MAINTAINER "${CMAKE_MATCH_1}")
set(kavrel_release_year "${CMAKE_MATCH_4}")
set(kavrel_release_month_name "${CMAKE_MATCH_3}")
math(EXPR kavrel_release_day "${CMAKE_MATCH_2}" OUTPUT_FORMAT DECIMAL)
set(kavrel_month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND kavrel_month_names "${kavrel_release_month_name}" kavrel_release_month)
math(EXPR kavrel_release_month "${kavrel_release_month} + 1")
foreach(kavrel_date_part IN ITEMS kavrel_release_month kavrel_release_day)
    if(${kavrel_date_part} LESS 10)
        set(${kavrel_date_part} "0${${kavrel_date_part}}")
    endif()
endforeach()
set(KAVREL_RELEASE_DATE "${kavrel_release_year}-${kavrel_release_month}-${kavrel_release_day}")

#==============================================================================
# What the package ships beside the build: the pages and the AppStream data get the version and
# the date; Debian wants the pages and the changelog compressed, without a time stamp.
foreach(kavrel_page IN ITEMS kavrel.1 kavrel-render.1)
    configure_file("${KAVREL_PACKAGE_SOURCE_DIR}/${kavrel_page}.in" "${KAVREL_PACKAGE_DATA_DIR}/${kavrel_page}" @ONLY)
endforeach()
configure_file("${KAVREL_PACKAGE_SOURCE_DIR}/${KAVREL_APP_ID}.metainfo.xml.in"
    "${KAVREL_PACKAGE_DATA_DIR}/${KAVREL_APP_ID}.metainfo.xml" @ONLY)

find_program(KAVREL_GZIP gzip)
# ImageMagick's convert draws the icons.
find_program(KAVREL_CONVERT convert)

if(NOT KAVREL_GZIP OR NOT KAVREL_CONVERT)
    # The package tests fail on this and name the tools; everything else builds as usual.
    message(WARNING "The Debian package cannot be made: gzip or convert (Debian package imagemagick) is missing")
    return()
endif()

set(kavrel_compressed)
foreach(kavrel_file IN ITEMS kavrel.1 kavrel-render.1 changelog)
    if(kavrel_file STREQUAL "changelog")
        set(kavrel_plain "${KAVREL_PACKAGE_SOURCE_DIR}/changelog")
    else()
        set(kavrel_plain "${KAVREL_PACKAGE_DATA_DIR}/${kavrel_file}")
    endif()
    add_custom_command(OUTPUT "${KAVREL_PACKAGE_DATA_DIR}/${kavrel_file}.gz"
        COMMAND sh -c "\"$1\" -9 -n -c \"$2\" > \"$3\"" sh "${KAVREL_GZIP}" "${kavrel_plain}"
            "${KAVREL_PACKAGE_DATA_DIR}/${kavrel_file}.gz"
        DEPENDS "${kavrel_plain}"
        VERBATIM)
    list(APPEND kavrel_compressed "${KAVREL_PACKAGE_DATA_DIR}/${kavrel_file}.gz")
endforeach()

# The icon is our monogram, centred on a transparent square: it is drawn anew whenever the
# monogram is. Without the date chunks the same monogram gives the same files.
set(kavrel_icons)
foreach(kavrel_size IN LISTS KAVREL_ICON_SIZES)
    set(kavrel_icon "${KAVREL_PACKAGE_DATA_DIR}/icons/${kavrel_size}x${kavrel_size}/apps/${KAVREL_PACKAGE_NAME}.png")
    add_custom_command(OUTPUT "${kavrel_icon}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${KAVREL_PACKAGE_DATA_DIR}/icons/${kavrel_size}x${kavrel_size}/apps"
        COMMAND "${KAVREL_CONVERT}" "${PROJECT_SOURCE_DIR}/resources/logo_svk.png" -resize "${kavrel_size}x${kavrel_size}"
            -background none -gravity center -extent "${kavrel_size}x${kavrel_size}" -strip
            -define png:exclude-chunks=date,time "PNG32:${kavrel_icon}"
        DEPENDS "${PROJECT_SOURCE_DIR}/resources/logo_svk.png"
        VERBATIM)
    list(APPEND kavrel_icons "${kavrel_icon}")
endforeach()

add_custom_target(kavrel-package-data ALL DEPENDS ${kavrel_compressed} ${kavrel_icons})

# Everything the package holds, and nothing else: what scripts/package.sh builds.
add_custom_target(kavrel-package-contents)
add_dependencies(kavrel-package-contents Kavrel_VST3 Kavrel_LV2 Kavrel_Standalone kavrel-render kavrel-package-data)

#==============================================================================
# The system install. Plug-in bundles are data to the system: their modules are not programs, so
# they get the permissions Debian gives shared libraries.
set(kavrel_data_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(kavrel_folder_permissions OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${kavrel_folder_permissions})

install(DIRECTORY "${KAVREL_VST3_BUNDLE}" DESTINATION lib/vst3
    FILE_PERMISSIONS ${kavrel_data_permissions} DIRECTORY_PERMISSIONS ${kavrel_folder_permissions}
    COMPONENT system EXCLUDE_FROM_ALL)
install(DIRECTORY "${KAVREL_LV2_BUNDLE}" DESTINATION lib/lv2
    FILE_PERMISSIONS ${kavrel_data_permissions} DIRECTORY_PERMISSIONS ${kavrel_folder_permissions}
    COMPONENT system EXCLUDE_FROM_ALL)

install(PROGRAMS "${KAVREL_STANDALONE_PROGRAM}" DESTINATION bin RENAME ${KAVREL_PACKAGE_NAME}
    COMPONENT system EXCLUDE_FROM_ALL)
install(PROGRAMS $<TARGET_FILE:kavrel-render> DESTINATION bin COMPONENT system EXCLUDE_FROM_ALL)

install(FILES "${KAVREL_PACKAGE_SOURCE_DIR}/${KAVREL_APP_ID}.desktop" DESTINATION share/applications
    COMPONENT system EXCLUDE_FROM_ALL)
install(FILES "${KAVREL_PACKAGE_DATA_DIR}/${KAVREL_APP_ID}.metainfo.xml" DESTINATION share/metainfo
    COMPONENT system EXCLUDE_FROM_ALL)
install(DIRECTORY "${KAVREL_PACKAGE_DATA_DIR}/icons/" DESTINATION share/icons/hicolor
    COMPONENT system EXCLUDE_FROM_ALL)
install(FILES "${KAVREL_PACKAGE_DATA_DIR}/kavrel.1.gz" "${KAVREL_PACKAGE_DATA_DIR}/kavrel-render.1.gz"
    DESTINATION share/man/man1 COMPONENT system EXCLUDE_FROM_ALL)
install(FILES "${KAVREL_PACKAGE_SOURCE_DIR}/copyright" "${KAVREL_PACKAGE_DATA_DIR}/changelog.gz"
    DESTINATION share/doc/${KAVREL_PACKAGE_NAME} COMPONENT system EXCLUDE_FROM_ALL)

# The Release is built without debug information; what is left of the symbol tables is stripped as
# Debian strips its own packages (debhelper's dh_strip), so no debug package is made.
install(CODE "
    set(kavrel_root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    foreach(kavrel_module IN ITEMS lib/vst3/Kavrel.vst3/Contents/x86_64-linux/Kavrel.so lib/lv2/Kavrel.lv2/libKavrel.so)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note --strip-unneeded
            \"\${kavrel_root}/\${kavrel_module}\" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
    foreach(kavrel_program IN ITEMS bin/${KAVREL_PACKAGE_NAME} bin/kavrel-render)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
            \"\${kavrel_root}/\${kavrel_program}\" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()"
    COMPONENT system EXCLUDE_FROM_ALL)

#==============================================================================
# CPack's DEB generator packs the system component under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${KAVREL_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "Sarvik")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${KAVREL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tempo-synchronised step-gate effect (VST3, LV2, standalone)")
# Debian shows the description as it is written: its lines are kept short here.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "Kavrel chops mono or stereo audio into a rhythmic pattern of 2 to 16 steps,"
    "each with its own level from closed to open, at one of six divisions of the"
    "beat. While the host plays, the pattern is locked sample-exactly to the"
    "host's musical position; with the transport stopped the gate opens, or keeps"
    "running at its own tempo. 43 factory patterns come with it."
    ""
    "This package holds the VST3 and LV2 plug-ins in the folders hosts scan, the"
    "standalone program kavrel (ALSA or JACK) and kavrel-render, which gates"
    "audio files offline.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};system;/")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${kavrel_folder_permissions})
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}")
set(CPACK_OUTPUT_FILE_PREFIX "")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KAVREL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${KAVREL_COMPANY_WEBSITE}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries the binaries link, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What JUCE opens or reads by itself when it needs it, so that no link shows it: the X extensions
# for the editor's window (the X11 library itself is linked); JACK for the standalone program,
# which plays through ALSA without it; and fontconfig's fonts.conf, where JUCE looks for the fonts
# of every label (fontconfig-config comes with a font).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "libxext6, libxrandr2, libxinerama1, libxcursor1, libxrender1, libjack-jackd2-0 | libjack-0.125, fontconfig-config")

include(CPack)
