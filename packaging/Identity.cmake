# Who the installed programs say they are: desktop ids, contact, web address.
# Everything the desktop entries, the AppStream file, the package and the
# programs themselves need to agree on is set here.

# Reverse-DNS prefix of the desktop and AppStream ids.
set(MODCFG_ID_PREFIX "com.example")

# The desktop id of a program: the prefix plus the program's name, with '-'
# (not allowed in the last part of an AppStream id) written as '_'.
function(modcfg_desktop_id program out)
  string(REPLACE "-" "_" name "${program}")
  set(${out} "${MODCFG_ID_PREFIX}.${name}" PARENT_SCOPE)
endfunction()

# The web address comes from the branding shown in the window.
file(STRINGS "${PROJECT_SOURCE_DIR}/ui/Branding.h" _modcfg_web
     REGEX "kWebAddress = \"[^\"]+\"")
string(REGEX REPLACE ".*kWebAddress = \"([^\"]+)\".*" "\\1" _modcfg_web "${_modcfg_web}")
set(MODCFG_HOMEPAGE "https://${_modcfg_web}/modcfg/")
# AppStream wants screenshots as web addresses: the ones in docs/ published there.
set(MODCFG_SCREENSHOT_BASE "${MODCFG_HOMEPAGE}screenshots/")

set(MODCFG_MAINTAINER "modcfg developers <modcfg@example.com>")
set(MODCFG_SUMMARY "configure a radio transceiver module over a serial port")
